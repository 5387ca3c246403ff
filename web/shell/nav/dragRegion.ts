/**
 * The attribute that marks an element as the host window's drag region: pressing on it (not on
 * a link or button inside it) moves the window. The desktop host's injected script honours it;
 * the browser ignores it.
 */
export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';
