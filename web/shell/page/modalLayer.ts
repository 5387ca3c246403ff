// Modal layers: a dialog drawn over the page takes the keyboard, the pointer and assistive
// technology for itself until it closes. Everything outside the topmost layer is made `inert`
// (no focus, no clicks, out of the accessibility tree), Tab and Shift+Tab cycle the layer's
// controls, and on closing the focus goes back to where it was on the page. Layers stack: one
// opened over another makes the lower one inert until it closes.

import { useLayoutEffect, type RefObject } from 'react';

const TABBABLE =
  'a[href], area[href], button, input, select, textarea, iframe, summary, audio[controls], video[controls], [contenteditable]:not([contenteditable="false"]), [tabindex]';

interface Layer {
  root: HTMLElement;
  /** What had the focus when the layer opened. */
  opener: Element | null;
}

const layers: Layer[] = [];
/** The elements this module made inert (an element inert for another reason is left alone). */
const madeInert = new Set<Element>();
let watcher: MutationObserver | null = null;

/** The elements to make inert for `root`: every sibling of it and of each of its ancestors. */
function outsideOf(root: HTMLElement): Set<Element> {
  const out = new Set<Element>();
  for (let node: Element = root; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling !== node) out.add(sibling);
    }
  }
  return out;
}

/** Makes everything outside the topmost layer inert, and only that; watches for new siblings. */
function apply(): void {
  const top = layers[layers.length - 1];
  const wanted = top && top.root.isConnected ? outsideOf(top.root) : new Set<Element>();
  for (const element of madeInert) {
    if (!wanted.has(element)) {
      element.removeAttribute('inert');
      madeInert.delete(element);
    }
  }
  for (const element of wanted) {
    if (!element.hasAttribute('inert')) {
      element.setAttribute('inert', '');
      madeInert.add(element);
    }
  }
  watcher?.disconnect();
  watcher = null;
  if (!top) return;
  // A page part mounted while the layer is open (a toast, a routed page) is made inert too.
  watcher = new MutationObserver(apply);
  for (let node: Element | null = top.root.parentElement; node; node = node.parentElement) watcher.observe(node, { childList: true });
}

function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !(el as HTMLButtonElement).disabled &&
      !el.closest('[inert]') &&
      (typeof el.checkVisibility !== 'function' || el.checkVisibility({ visibilityProperty: true })),
  );
}

/** The element a layer gives the focus to: its `[data-autofocus]`, else its dialog itself. */
function focusTarget(root: HTMLElement): HTMLElement {
  const chosen = root.querySelector<HTMLElement>('[data-autofocus]');
  if (chosen) return chosen;
  const dialog = root.matches('[role=dialog]') ? root : (root.querySelector<HTMLElement>('[role=dialog]') ?? root);
  if (!dialog.hasAttribute('tabindex')) dialog.tabIndex = -1;
  return dialog;
}

function topLayer(): Layer | undefined {
  return layers[layers.length - 1];
}

/** Tab and Shift+Tab wrap around inside the topmost layer, and never leave it. */
function onKeyDown(event: KeyboardEvent): void {
  const top = topLayer();
  // WebKitGTK names Shift+Tab's key (ISO_Left_Tab) "Unidentified"; its code is Tab.
  if (!top || (event.key !== 'Tab' && event.code !== 'Tab') || event.defaultPrevented) return;
  const order = tabbables(top.root);
  const active = document.activeElement;
  const at = order.indexOf(active as HTMLElement);
  if (order.length === 0) {
    event.preventDefault();
    focusTarget(top.root).focus();
  } else if (event.shiftKey && at <= 0) {
    // From the first control, or from an element of the layer that is no control (the dialog
    // itself, a scrolled region): the control before it, else the last one.
    event.preventDefault();
    const inside = at === -1 && active !== null && top.root.contains(active);
    const before = inside ? order.filter((el) => active.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING) : [];
    (before[before.length - 1] ?? order[order.length - 1])!.focus();
  } else if (!event.shiftKey && (at === -1 || at === order.length - 1)) {
    event.preventDefault();
    const inside = at === -1 && active !== null && top.root.contains(active);
    const after = inside ? order.find((el) => active.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) : undefined;
    (after ?? order[0])!.focus();
  }
}

/** A focus lost to the document (its element removed, a click on the backdrop) goes back in. */
function onFocusLost(): void {
  const top = topLayer();
  if (!top || !top.root.isConnected) return;
  const active = document.activeElement;
  if (!active || active === document.body) focusTarget(top.root).focus({ preventScroll: true });
}
let lostFocusWatcher: MutationObserver | null = null;

function open(root: HTMLElement): Layer {
  const layer: Layer = { root, opener: document.activeElement };
  if (layers.length === 0) {
    document.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('focusout', queueFocusCheck, true);
  }
  layers.push(layer);
  apply();
  watchLostFocus();
  if (!root.contains(document.activeElement)) focusTarget(root).focus({ preventScroll: true });
  return layer;
}

function close(layer: Layer): void {
  const at = layers.indexOf(layer);
  if (at === -1) return;
  const wasTop = at === layers.length - 1;
  layers.splice(at, 1);
  if (layers.length === 0) {
    document.removeEventListener('keydown', onKeyDown, true);
    document.removeEventListener('focusout', queueFocusCheck, true);
  }
  apply();
  watchLostFocus();
  if (!wasTop) return;
  // Back to what had the focus before, when it can still take it; else the next layer down.
  // Again once the event that closed the layer is over, when that left the focus to nothing
  // (a press beside a dialog closes it, then moves the focus to the document).
  const restore = () => {
    const opener = layer.opener;
    const focusable = opener instanceof HTMLElement && opener.isConnected && opener !== document.body && !opener.closest('[inert]');
    if (focusable) opener.focus({ preventScroll: true });
    else onFocusLost();
  };
  restore();
  setTimeout(() => {
    if (!document.activeElement || document.activeElement === document.body) restore();
  }, 0);
}

/** A focus leaving for nothing is checked once the focus change is over. */
function queueFocusCheck(event: FocusEvent): void {
  if (event.relatedTarget === null) setTimeout(onFocusLost, 0);
}

function watchLostFocus(): void {
  lostFocusWatcher?.disconnect();
  lostFocusWatcher = null;
  const top = topLayer();
  if (!top) return;
  // Removing the focused element moves the focus to the document without a focusout in every
  // engine: a change of the layer's content checks for it.
  lostFocusWatcher = new MutationObserver(onFocusLost);
  lostFocusWatcher.observe(top.root, { childList: true, subtree: true });
}

/**
 * The topmost open modal layer, or null. While one is open the page's own keys do nothing, and
 * a layer's keys act only while it is the topmost.
 */
export function topModalLayer(): HTMLElement | null {
  return topLayer()?.root ?? null;
}

/**
 * Makes the element of `ref` (the whole layer, backdrop included) a modal layer while the
 * component is mounted and `active` holds. The dialog inside it is the `[role=dialog]`
 * element (or the layer itself); it gets the focus unless an element of the layer has it or
 * one is marked `data-autofocus`.
 */
export function useModalLayer(ref: RefObject<HTMLElement | null>, active = true): void {
  // A layout effect, so that the layer takes over in the commit that shows it and gives the page
  // back (inert removed, the focus returned) in the commit that removes it: with a passive
  // effect the page stayed inert, its focus on nothing, for a moment after the layer had gone.
  useLayoutEffect(() => {
    const root = ref.current;
    if (!active || !root) return;
    const layer = open(root);
    return () => close(layer);
  }, [ref, active]);
}
