// Pages written as HTML at build time (the public site's static pages) arrive with their markup
// in the root element, which the boot then hydrates instead of rendering afresh. That markup is
// what a first-time visitor sees: English, signed out, in a browser. A script in the page's head
// checks the visitor before anything is drawn and marks the document when the markup does not
// fit them; such markup is hidden at once and replaced by the boot's own render.

/** On the root element: its children are the page's markup rendered at build time. */
export const PRERENDERED_ATTR = 'data-prerendered';
/** On the document element: the build's markup does not fit this visitor and stays hidden. */
export const UNFIT_ATTR = 'data-prerender-unfit';
/** On the page's own head entries written at build time. */
export const PAGE_HEAD_ATTR = 'data-page-head';
/**
 * On the document shell's site-wide head entries; in a page written at build time, the entries
 * the page replaces are held inert, each in a template element with this mark where it stood.
 */
export const SHELL_HEAD_ATTR = 'data-shell-head';

/** Brings the shell's head entries held in templates into the head, each in its template's place. */
export function releaseHeldShellHead(doc: Document = document): void {
  for (const held of doc.querySelectorAll<HTMLTemplateElement>(`head > template[${SHELL_HEAD_ATTR}]`)) {
    held.replaceWith(held.content);
  }
}

/**
 * Whether the boot hydrates `container`'s build-time markup. Markup that does not fit the
 * visitor is removed here with the page's head entries, the shell's own entries come back and
 * the document's mark goes, so the boot renders into the plain document shell as it does for
 * every other page.
 */
export function takesPrerendered(container: HTMLElement): boolean {
  if (!container.hasAttribute(PRERENDERED_ATTR)) return false;
  const doc = container.ownerDocument;
  if (!doc.documentElement.hasAttribute(UNFIT_ATTR)) return true;
  container.replaceChildren();
  container.removeAttribute(PRERENDERED_ATTR);
  for (const entry of doc.head.querySelectorAll(`[${PAGE_HEAD_ATTR}]`)) entry.remove();
  releaseHeldShellHead(doc);
  doc.documentElement.removeAttribute(UNFIT_ATTR);
  return false;
}
