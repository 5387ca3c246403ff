// The text syntax of catalog entries: "{name}" placeholders, "{n, plural, =0 {…} one {# …} other {…}}"
// groups and "<tag>…</tag>" pairs. Shared by the translator and the catalog parity check.

export type Segment = { kind: 'text'; text: string } | { kind: 'group'; inner: string; raw: string };

/** The index of the "}" matching the "{" at `open`, or -1 when it is never closed. */
export function matchingBrace(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) return i;
  }
  return -1;
}

/** Splits a text into plain runs and top-level brace groups (an unclosed group runs to the end). */
export function segments(text: string): Segment[] {
  const out: Segment[] = [];
  let pos = 0;
  while (pos < text.length) {
    const open = text.indexOf('{', pos);
    if (open < 0) break;
    if (open > pos) out.push({ kind: 'text', text: text.slice(pos, open) });
    const close = matchingBrace(text, open);
    const end = close < 0 ? text.length : close + 1;
    out.push({ kind: 'group', inner: text.slice(open + 1, close < 0 ? text.length : close), raw: text.slice(open, end) });
    pos = end;
  }
  if (pos < text.length) out.push({ kind: 'text', text: text.slice(pos) });
  return out;
}

export interface PluralGroup {
  variable: string;
  branches: Map<string, string>;
}

/** Reads a group's inner text as a plural group, or null when it is not one. */
export function pluralGroup(inner: string): PluralGroup | null {
  const comma = inner.indexOf(',');
  if (comma < 0) return null;
  const variable = inner.slice(0, comma).trim();
  const head = /^\s*plural\s*,/.exec(inner.slice(comma + 1));
  if (!variable || !head) return null;
  return { variable, branches: pluralBranches(inner.slice(comma + 1 + head[0].length)) };
}

/** The selector/text pairs of a plural group's branch list; a later selector replaces an earlier. */
export function pluralBranches(list: string): Map<string, string> {
  const branches = new Map<string, string>();
  let pos = 0;
  while (pos < list.length) {
    const open = list.indexOf('{', pos);
    if (open < 0) break;
    const selector = list.slice(pos, open).trim();
    const close = matchingBrace(list, open);
    const body = list.slice(open + 1, close < 0 ? list.length : close);
    if (selector) branches.set(selector, body);
    pos = close < 0 ? list.length : close + 1;
  }
  return branches;
}

const pluralRules = new Map<string, Intl.PluralRules | null>();

/** The CLDR plural category of `n` in `locale`; "other" when the rules cannot be applied. */
export function pluralCategory(locale: string, n: number): string {
  if (!pluralRules.has(locale)) {
    try {
      pluralRules.set(locale, new Intl.PluralRules(locale));
    } catch {
      pluralRules.set(locale, null);
    }
  }
  try {
    return pluralRules.get(locale)?.select(n) ?? 'other';
  } catch {
    return 'other';
  }
}

/** Picks a branch: "=n" first, then the locale's category, then "other", else ""; "#" becomes n. */
export function selectPluralBranch(branches: Map<string, string>, n: number, locale: string): string {
  const chosen = branches.get(`=${String(n)}`) ?? branches.get(pluralCategory(locale, n)) ?? branches.get('other') ?? '';
  return chosen.replaceAll('#', String(n));
}

export type Vars = Readonly<Record<string, unknown>>;

function given(vars: Vars, name: string): boolean {
  return Object.hasOwn(vars, name) && vars[name] !== undefined && vars[name] !== null;
}

/** Replaces each top-level plural group whose variable is given; branches are chosen once. */
export function expandPlurals(text: string, vars: Vars, locale: string): string {
  return segments(text)
    .map((s) => {
      if (s.kind === 'text') return s.text;
      const group = pluralGroup(s.inner);
      if (!group || !given(vars, group.variable)) return s.raw;
      return selectPluralBranch(group.branches, Number(vars[group.variable]), locale);
    })
    .join('');
}

/**
 * Fills "{name}" placeholders in one pass over the template: text coming from a value is never
 * scanned again, so a value that itself reads "{other}" stays as it is. Placeholders without a
 * value stay as written.
 */
export function interpolate(text: string, vars: Vars): string {
  return text.replace(/\{([^{}]*)\}/g, (whole, name: string) => (given(vars, name) ? String(vars[name]) : whole));
}

/** What a text asks of its translations: placeholders, plural variables and tags. */
export interface Shape {
  placeholders: string[];
  plurals: string[];
  tags: string[];
}

/** The placeholders, plural variables and tag names of a text, each sorted and unique. */
export function textShape(text: string): Shape {
  const placeholders = new Set<string>();
  const plurals = new Set<string>();
  const walk = (t: string) => {
    for (const s of segments(t)) {
      if (s.kind === 'text') continue;
      const group = pluralGroup(s.inner);
      if (group) {
        plurals.add(group.variable);
        for (const body of group.branches.values()) walk(body);
      } else if (!s.inner.includes('{')) {
        placeholders.add(s.inner);
      }
    }
  };
  walk(text);
  const tags = new Set([...text.matchAll(/<\/?([A-Za-z][\w-]*)\s*>/g)].map((m) => `${m[0][1] === '/' ? '/' : ''}${m[1]}`));
  const sorted = (s: Set<string>) => [...s].sort();
  return { placeholders: sorted(placeholders), plurals: sorted(plurals), tags: sorted(tags) };
}
