// What the navigation bar, its menu and the shortcut sheet list.

export interface NavMenuEntry {
  href: string;
  /** Looked up in the `dropdown` namespace, else in NAV_FALLBACK_LABELS. */
  key: string;
  /** Highlight only on the exact path (else on the path and everything below it). */
  exact: boolean;
}

export const NAV_MENU_GROUPS: readonly (readonly NavMenuEntry[])[] = [
  [
    { href: '/talk', key: 'talk', exact: true },
    { href: '/brief', key: 'brief', exact: false },
    { href: '/documents', key: 'documents', exact: false },
    { href: '/explore', key: 'explore', exact: false },
  ],
  [
    { href: '/profile', key: 'profile', exact: false },
    { href: '/insights', key: 'insights', exact: false },
    { href: '/see', key: 'see', exact: false },
    { href: '/learn', key: 'learn', exact: false },
    { href: '/wellbeing', key: 'wellbeing', exact: false },
    { href: '/health', key: 'health', exact: false },
  ],
  [
    { href: '/missions', key: 'missions', exact: false },
    { href: '/permits', key: 'permits', exact: false },
    { href: '/feedback', key: 'efeedback', exact: false },
    { href: '/wallet', key: 'wallet', exact: false },
  ],
  [
    { href: '/account', key: 'account', exact: false },
    { href: '/connect', key: 'integrations', exact: false },
  ],
];

/** English labels, in every locale, for menu keys the `dropdown` namespace does not hold. */
export const NAV_FALLBACK_LABELS: Readonly<Record<string, string>> = {
  learn: 'Learn',
  wellbeing: 'Wellbeing',
  see: 'Vora sees',
  integrations: 'Integrations',
  wallet: 'Wallet',
};

/** The menu entry's label: the translation when the namespace holds the key, else the fallback. */
export function menuLabel(key: string, translate: (key: string) => string): string {
  const text = translate(key);
  if (text !== key) return text;
  return NAV_FALLBACK_LABELS[key] ?? key;
}

export function isEntryActive(entry: { href: string; exact: boolean }, pathname: string): boolean {
  return entry.exact ? pathname === entry.href : pathname.startsWith(entry.href);
}

export const MARKETING_PATHS = ['/', '/support'] as const;

/** The public pages on which the bar offers the feature pages (outside the host). */
export function isMarketingPath(path: string): boolean {
  return (
    (MARKETING_PATHS as readonly string[]).includes(path) ||
    path.startsWith('/legal') ||
    path.startsWith('/signin') ||
    path.startsWith('/features')
  );
}

/** The bar's feature links, labelled from the `nav` namespace. */
export const NAV_MARKETING_LINKS = [
  { href: '/features/memory', key: 'memory' },
  { href: '/features/tools', key: 'tools' },
] as const;

/** The same links for the menu, with fixed English labels. */
export const MARKETING_LINKS = [
  { href: '/features/memory', label: 'Memory' },
  { href: '/features/tools', label: 'Tools' },
] as const;

export interface KeyboardShortcut {
  key: string;
  meta: boolean;
  description: string;
  action: string;
}

export const KEYBOARD_SHORTCUTS: readonly KeyboardShortcut[] = [
  { key: 't', meta: true, description: 'Go to Talk', action: 'navigate:/talk' },
  { key: 'e', meta: true, description: 'Go to Explore', action: 'navigate:/explore' },
  { key: 'd', meta: true, description: 'Go to Documents', action: 'navigate:/documents' },
  { key: 'p', meta: true, description: 'Go to Profile', action: 'navigate:/profile' },
  { key: '?', meta: false, description: 'Show keyboard shortcuts', action: 'toggle:shortcuts' },
];

function isApplePlatform(): boolean {
  const platform = typeof navigator === 'undefined' ? '' : navigator.platform;
  return /Mac|iPhone|iPad/.test(platform);
}

/** The key label of a shortcut row: ⌘T on Apple platforms, Ctrl+T elsewhere, "?" as it is. */
export function shortcutLabel(row: KeyboardShortcut, apple = isApplePlatform()): string {
  const key = row.key === '?' ? '?' : row.key.toUpperCase();
  if (!row.meta) return key;
  return `${apple ? '⌘' : 'Ctrl+'}${key}`;
}

/** The path a key press navigates to, or null. Meta or Control held, the key exactly as typed. */
export function shortcutTarget(event: { key: string; metaKey: boolean; ctrlKey: boolean }): string | null {
  if (!event.metaKey && !event.ctrlKey) return null;
  const row = KEYBOARD_SHORTCUTS.find((r) => r.meta && r.key === event.key && r.action.startsWith('navigate:'));
  return row ? row.action.slice('navigate:'.length) : null;
}
