import { createContext, useContext, useLayoutEffect } from 'react';
import { releaseHeldShellHead } from '../shell/boot/prerendered';

// The document shell (index.html) carries site-wide head entries, marked data-shell-head, for
// crawlers that run no script and for the routes that describe themselves in no way. A public
// page that sets its own entries takes them out while it is shown, so that its head holds each
// entry once, its own; they come back when no shown page replaces them. A page written as HTML at
// build time holds the entries it replaces inert, each in a template element of its own where
// the entry stood, so that crawlers read only the page's own; they come into the head (and out
// again at once, behind the page) when first needed.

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
  if (!entries) releaseHeldShellHead();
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

/**
 * Given by the build's page renderer, where no effect runs: told what each rendered page
 * replaces, so that the page's file holds those defaults inert.
 */
export const ShellHeadRecorder = createContext<((scope: ShellHeadScope) => void) | null>(null);

/** While the calling page is shown, the shell's default entries of `scope` are out of the head. */
export function useReplacesShellHead(scope: ShellHeadScope): void {
  useContext(ShellHeadRecorder)?.(scope);
  useLayoutEffect(() => replaceShellHead(scope), [scope]);
}

/** Forgets the entries found so far (unit tests build a new document head per case). */
export function resetShellHeadForTests(): void {
  entries = null;
}
