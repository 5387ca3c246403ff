import { useLayoutEffect } from 'react';

// The document shell (index.html) carries site-wide head entries, marked data-shell-head, for
// crawlers that run no script and for the routes that describe themselves in no way. A public
// page that sets its own entries takes them out while it is shown, so that its head holds each
// entry once, its own; they come back when no shown page replaces them.

/** What a page replaces: every default entry, or only the title. */
export type ShellHeadScope = 'all' | 'title';

interface ShellEntry {
  element: Element;
  /** Holds the entry's place in the head while it is out. */
  marker: Comment;
  /** How many shown pages keep it out. */
  hiders: number;
}

let entries: ShellEntry[] | null = null;

function shellEntries(): ShellEntry[] {
  entries ??= [...document.querySelectorAll('head > [data-shell-head]')].map((element) => ({
    element,
    marker: document.createComment(' shell head entry '),
    hiders: 0,
  }));
  return entries;
}

/** Takes the shell's entries of `scope` out of the head; the returned function puts them back. */
export function replaceShellHead(scope: ShellHeadScope): () => void {
  const chosen = shellEntries().filter((e) => scope === 'all' || e.element.tagName === 'TITLE');
  for (const e of chosen) if (e.hiders++ === 0) e.element.replaceWith(e.marker);
  let restored = false;
  return () => {
    if (restored) return;
    restored = true;
    for (const e of chosen) if (--e.hiders === 0) e.marker.replaceWith(e.element);
  };
}

/** While the calling page is shown, the shell's default entries of `scope` are out of the head. */
export function useReplacesShellHead(scope: ShellHeadScope): void {
  useLayoutEffect(() => replaceShellHead(scope), [scope]);
}

/** Forgets the entries found so far (unit tests build a new document head per case). */
export function resetShellHeadForTests(): void {
  entries = null;
}
