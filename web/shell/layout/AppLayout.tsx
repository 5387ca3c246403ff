import { Suspense, useEffect, useState } from 'react';
import { Navigate, Outlet, useLocation } from 'react-router';
import { authFetch, useHasAuthToken } from '../api';
import { isShell } from '../bridge';
import { KeyboardShortcutsSheet } from '../nav/KeyboardShortcutsSheet';
import { NavBar } from '../nav/NavBar';
import { ToastProvider } from '../page/ToastProvider';
import { isProtectedPath, TALK_PATH } from '../routes/paths';
import { followAtRestKey, syncContext } from './memoryLinks';
import { NativeNavigationListener } from './NativeNavigationListener';
import { useOnboardingActive } from './onboarding';
import { TalkPage, VoiceStateProvider } from './talkSlots';

export const IS_ADMIN_KEY = 'vora_is_admin';

/**
 * The routed page's frame: it starts below the fixed navigation bar and fills the rest of the
 * window, so a page's `min-h-full` (or `h-full`) is the space under the bar. One column no wider
 * than the window: a wide table scrolls inside its page instead of widening the frame.
 */
const PAGE_FRAME = 'grid min-h-full grid-cols-[minmax(0,1fr)] grid-rows-[1fr]';

function readIsAdmin(): boolean {
  try {
    return localStorage.getItem(IS_ADMIN_KEY) === '1';
  } catch {
    return false;
  }
}

function writeIsAdmin(admin: boolean): void {
  try {
    if (admin) localStorage.setItem(IS_ADMIN_KEY, '1');
    else localStorage.removeItem(IS_ADMIN_KEY);
  } catch {
    // the flag only decides what the menu shows
  }
}

/**
 * The root layout, mounted once for the life of the page: providers, navigation bar, shortcut
 * sheet, the talk page (never unmounted) and the routed page beside it. The sign-in guard is
 * decided here while rendering, so a protected page never mounts for a signed-out user.
 */
export function AppLayout() {
  const { pathname } = useLocation();
  const signedIn = useHasAuthToken();
  const [isAdmin, setIsAdmin] = useState(readIsAdmin);
  const onboardingActive = useOnboardingActive(signedIn, pathname);
  const [talkAsked, setTalkAsked] = useState(false);
  const onTalk = pathname === TALK_PATH;
  const guarded = !signedIn && isProtectedPath(pathname);

  // Admin detection: an OK answer of the admin statistics means the user is an administrator.
  useEffect(() => {
    if (!signedIn) {
      setIsAdmin(false);
      writeIsAdmin(false);
      return;
    }
    let current = true;
    authFetch('/api/admin/stats')
      .then((res) => {
        if (current && res.ok) {
          setIsAdmin(true);
          writeIsAdmin(true);
        }
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [signedIn]);

  // The talk page is mounted once it is needed and then stays for the page's life: at once in
  // the desktop program; on the web when it is shown, for a signed-in user, or when the voice
  // pill is used. A signed-out visitor's public pages never load it.
  const talkNeeded = isShell() || onTalk || signedIn || talkAsked;
  const [talkKept, keepTalk] = useState(false);
  useEffect(() => {
    if (talkNeeded) keepTalk(true);
  }, [talkNeeded]);

  // The host shows its window on "app-ready"; sent again once the layout is up. A failure
  // here is left unhandled on purpose: the page's overlay shows it.
  useEffect(() => {
    if (isShell()) void import('../boot/host').then((host) => host.emitAppReady());
  }, []);

  useEffect(() => {
    void followAtRestKey(signedIn);
  }, [signedIn]);

  useEffect(() => {
    if (signedIn) void syncContext();
  }, [signedIn]);

  return (
    <ToastProvider>
      <VoiceStateProvider onActionWithoutControl={() => setTalkAsked(true)}>
        <NativeNavigationListener />
        <KeyboardShortcutsSheet />
        {onboardingActive.wizard}
        <NavBar initialIsAdmin={isAdmin} />
        {(talkNeeded || talkKept) && (
          <Suspense fallback={onTalk ? <div className="fixed inset-0 bg-black" /> : null}>
            <TalkPage isVisible={onTalk} initialIsAdmin={isAdmin} onboardingActive={onboardingActive.active} />
          </Suspense>
        )}
        {!onTalk && (
          <div data-testid="page-frame" className={PAGE_FRAME} style={{ paddingTop: 'var(--nav-bar-height)' }}>
            <Suspense fallback={<div className="fixed inset-0 bg-black" />}>
              {guarded ? <Navigate to="/signin" replace /> : <Outlet />}
            </Suspense>
          </div>
        )}
      </VoiceStateProvider>
    </ToastProvider>
  );
}
