// The catalogs' packed form, shared by the build (catalogsPlugin.ts) and the reader
// (catalogs.ts). Every locale's file of a namespace repeats the English file's keys, about a
// quarter of the catalogs' text; a locale whose file has exactly the English keys is held as the
// array of its values in the English file's key order instead, and is turned back into the
// object when it is first read. A file with other keys (or the English one) stays an object.

export type PackedNamespace = Record<string, unknown> | unknown[];

/** The locale file's entries as values in `englishKeys`' order, or as they are when the keys differ. */
export function packNamespace(entries: Record<string, unknown>, englishKeys: readonly string[] | null): PackedNamespace {
  if (!englishKeys) return entries;
  const keys = Object.keys(entries);
  if (keys.length !== englishKeys.length || !englishKeys.every((key) => Object.hasOwn(entries, key))) return entries;
  return englishKeys.map((key) => entries[key]);
}

/** The entries of a packed namespace: an array is zipped with the English keys again. */
export function unpackNamespace(packed: PackedNamespace, englishKeys: () => readonly string[]): Record<string, unknown> {
  if (!Array.isArray(packed)) return packed;
  const keys = englishKeys();
  if (keys.length !== packed.length) throw new Error('a packed catalog does not match its English keys');
  const entries: Record<string, unknown> = {};
  keys.forEach((key, i) => (entries[key] = packed[i]));
  return entries;
}

/** The English file of the same folder and namespace: …/catalogs/<locale>/<ns>.json → …/catalogs/en/<ns>.json. */
export function englishSibling(file: string): string | null {
  const match = /^(.*\/catalogs\/)([^/]+)(\/[^/]+\.json)$/.exec(file);
  return match && match[2] !== 'en' ? `${match[1]}en${match[3]}` : null;
}
