import { useEffect, useRef, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { clearTokens, useHasAuthToken } from '../api';
import { useTranslator } from '../i18n';
import { isMobileDevice, useIsShell } from '../platform';
import { TALK_PATH } from '../routes/paths';
import { useVoiceState, VoiceStatePill } from '../layout/talkSlots';
import { DRAG_REGION_ATTRIBUTE } from './dragRegion';
import { isMarketingPath, NAV_MARKETING_LINKS } from './menu';
import { NavMenuDropdown } from './NavMenuDropdown';

/** The bar across the top of every screen: logo, voice-state pill, menu or sign-in links. */
export function NavBar({ initialIsAdmin }: { initialIsAdmin: boolean }) {
  const t = useTranslator('nav');
  const { pathname } = useLocation();
  const signedIn = useHasAuthToken();
  const shell = useIsShell();
  const { vs, primaryAction } = useVoiceState();
  const [menuOpen, setMenuOpen] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const panelButton = useRef<HTMLButtonElement>(null);

  // Escape closes the open menu or panel and hands focus back to the button that opened it.
  useEffect(() => {
    if (!menuOpen && !panelOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      const button = menuOpen ? menuButton.current : panelButton.current;
      setMenuOpen(false);
      setPanelOpen(false);
      button?.focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [menuOpen, panelOpen]);

  const isAdmin = initialIsAdmin;
  const marketing = !shell && isMarketingPath(pathname);
  const faint = marketing ? 'text-white/80 hover:text-white' : 'text-white/30 hover:text-white/70';
  const dragRegion = isMobileDevice() ? {} : { [DRAG_REGION_ATTRIBUTE]: '' };
  // Over the talk page the body draws the bar's shade itself and the bar paints nothing: its
  // logo, pill and menu are small layers of their own, so each drawn frame of the body has
  // those blended over it, not a band the window's width.
  const overBody = pathname === TALK_PATH;
  const shade = overBody ? '' : 'bg-gradient-to-b from-black/90 to-transparent';
  const ownLayer = overBody ? 'will-change-transform' : '';
  const closeAll = () => {
    setMenuOpen(false);
    setPanelOpen(false);
  };
  const signOut = () => {
    setMenuOpen(false);
    clearTokens();
    window.location.assign('/signin');
  };

  return (
    <>
      {(menuOpen || panelOpen) && (
        <div data-testid="nav-backdrop" className="fixed inset-0 z-40" onClick={closeAll} />
      )}
      <header
        data-testid="nav-bar"
        className={`pointer-events-none fixed inset-x-0 top-0 z-50 ${shade}`}
        style={{ paddingTop: 'var(--nav-bar-inset)' }}
      >
        <div {...dragRegion} className="relative flex h-14 items-center justify-between px-4 sm:px-6">
          <Link
            to={signedIn ? '/talk' : '/'}
            className={`pointer-events-auto shrink-0 transition-opacity ${ownLayer} ${marketing ? 'opacity-80 hover:opacity-100' : 'opacity-30 hover:opacity-70'}`}
          >
            <img src="/vora-logo.svg" width={40} alt={t('logoAlt')} className="block h-auto w-10" />
          </Link>

          <div className={`pointer-events-auto absolute start-1/2 -translate-x-1/2 rtl:translate-x-1/2 ${ownLayer}`}>
            <VoiceStatePill vs={vs} onTalk={primaryAction} />
          </div>

          <nav className={`pointer-events-auto relative flex items-center gap-5 text-xs font-medium uppercase tracking-widest ${ownLayer}`}>
            {marketing &&
              NAV_MARKETING_LINKS.map((link) => (
                <Link
                  key={link.href}
                  to={link.href}
                  className={`hidden transition-colors sm:inline ${pathname.startsWith(link.href) ? 'text-white' : faint}`}
                >
                  {t(link.key)}
                </Link>
              ))}

            {signedIn && (
              <div className="relative">
                <button
                  ref={menuButton}
                  type="button"
                  data-testid="nav-menu-button"
                  aria-label="Menu"
                  aria-expanded={menuOpen}
                  data-admin={isAdmin ? 'true' : 'false'}
                  onClick={(event) => {
                    event.stopPropagation();
                    setMenuOpen((open) => !open);
                  }}
                  className={`flex items-center gap-2 rounded-full px-3 py-1.5 uppercase tracking-widest transition-colors ${
                    menuOpen ? 'bg-white/15 text-white' : faint
                  }`}
                >
                  <span
                    data-testid="menu-dot"
                    className={`h-1.5 w-1.5 rounded-full ${isAdmin ? 'bg-violet-400' : 'bg-emerald-400'}`}
                  />
                  {t('menu')}
                </button>
                {menuOpen && (
                  <NavMenuDropdown
                    isAdmin={isAdmin}
                    pathname={pathname}
                    showMarketingLinks={marketing}
                    onClose={() => setMenuOpen(false)}
                    onSignOut={signOut}
                  />
                )}
              </div>
            )}

            {!signedIn && marketing && (
              <div className="relative sm:hidden">
                <button
                  ref={panelButton}
                  type="button"
                  aria-label="Menu"
                  aria-expanded={panelOpen}
                  onClick={(event) => {
                    event.stopPropagation();
                    setPanelOpen((open) => !open);
                  }}
                  className={`rounded-full px-3 py-1.5 uppercase tracking-widest ${panelOpen ? 'bg-white/15 text-white' : faint}`}
                >
                  {t('menu')}
                </button>
                {panelOpen && (
                  <div
                    data-testid="nav-panel"
                    className="absolute end-0 top-full z-50 mt-2 flex w-44 flex-col rounded-xl border border-white/10 bg-black/90 px-5 py-3 text-end backdrop-blur-md"
                  >
                    {[...NAV_MARKETING_LINKS.map((l) => ({ href: l.href, label: t(l.key) })), { href: '/signin', label: t('signIn') }].map(
                      (link) => (
                        <Link
                          key={link.href}
                          to={link.href}
                          onClick={() => setPanelOpen(false)}
                          className={`py-1.5 ${pathname.startsWith(link.href) ? 'text-white' : 'text-white/55 hover:text-white'}`}
                        >
                          {link.label}
                        </Link>
                      ),
                    )}
                  </div>
                )}
              </div>
            )}

            {!signedIn && !pathname.startsWith('/signin') && (
              <Link to="/signin" className={`hidden transition-colors sm:inline ${faint}`}>
                {t('signIn')}
              </Link>
            )}
          </nav>
        </div>
      </header>
    </>
  );
}
