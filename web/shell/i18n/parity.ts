// Drift between a locale's catalog and the English reference: namespaces, keys, entry kinds,
// placeholders, plural variables, tags and the product name.

import type { Catalog, Entry } from './catalogs';
import { textShape } from './messages';

function kind(entry: Entry): 'text' | 'list' | 'record' {
  return typeof entry === 'string' ? 'text' : Array.isArray(entry) ? 'list' : 'record';
}

function compareText(path: string, ref: string, other: string, out: string[]): void {
  const a = textShape(ref);
  const b = textShape(other);
  for (const field of ['placeholders', 'plurals', 'tags'] as const) {
    if (a[field].join(',') !== b[field].join(',')) {
      out.push(`${path}: ${field} [${b[field].join(', ')}] differ from English [${a[field].join(', ')}]`);
    }
  }
  if (ref.includes('Vora') && !other.includes('Vora')) out.push(`${path}: "Vora" must stay in Latin letters`);
}

function compareEntry(path: string, ref: Entry, other: Entry | undefined, out: string[]): void {
  if (other === undefined) {
    out.push(`${path}: missing`);
    return;
  }
  if (kind(ref) !== kind(other)) {
    out.push(`${path}: is a ${kind(other)}, English has a ${kind(ref)}`);
    return;
  }
  if (typeof ref === 'string') {
    compareText(path, ref, other as string, out);
  } else if (Array.isArray(ref)) {
    const list = other as readonly string[];
    if (list.length !== ref.length) out.push(`${path}: ${list.length} items, English has ${ref.length}`);
    ref.forEach((item, i) => list[i] !== undefined && compareEntry(`${path}[${i}]`, item, list[i], out));
  } else {
    const record = other as { readonly [key: string]: Entry };
    for (const [key, value] of Object.entries(ref)) compareEntry(`${path}.${key}`, value, record[key], out);
    for (const key of Object.keys(record)) if (!Object.hasOwn(ref, key)) out.push(`${path}.${key}: not in English`);
  }
}

/** Every difference of `other` from the reference catalog, as readable lines (empty when none). */
export function catalogDrift(reference: Catalog, other: Catalog): string[] {
  const out: string[] = [];
  for (const [ns, entries] of Object.entries(reference)) {
    const theirs = other[ns];
    if (!theirs) {
      out.push(`${ns}: namespace missing`);
      continue;
    }
    compareEntry(ns, entries, theirs, out);
  }
  for (const ns of Object.keys(other)) if (!Object.hasOwn(reference, ns)) out.push(`${ns}: namespace not in English`);
  return out;
}
