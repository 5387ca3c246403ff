import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { authFetch, USER_REGION_KEY } from '../api';
import { useTranslator } from '../i18n';
import { CIVIC_COUNTRIES, resolveCivicCountry, type ResolvedCivicCountry } from './civicCountries';
import { isEntryActive, MARKETING_LINKS, menuLabel, NAV_MENU_GROUPS } from './menu';
import { flagEmoji } from '../platform';

export { USER_REGION_KEY };

function storedRegion(): string | null {
  try {
    return localStorage.getItem(USER_REGION_KEY);
  } catch {
    return null;
  }
}

/** The signed-in user's civic country: the stored region at once, then the backend's answer. */
function useCivicCountry(): ResolvedCivicCountry | null {
  const [country, setCountry] = useState(() => resolveCivicCountry(storedRegion()));
  useEffect(() => {
    let open = true;
    authFetch('/user/me')
      .then(async (res) => {
        if (!res.ok) return;
        const user = (await res.json()) as { user_region?: unknown } | null;
        if (!open) return;
        const region = typeof user?.user_region === 'string' ? user.user_region : '';
        if (region !== '') {
          try {
            localStorage.setItem(USER_REGION_KEY, region);
          } catch {
            // storage refused: the country still shows for this opening
          }
        }
        setCountry(resolveCivicCountry(region));
      })
      .catch(() => {
        // the menu keeps the stored country
      });
    return () => {
      open = false;
    };
  }, []);
  return country;
}

const linkClass = (active: boolean) =>
  `block py-1.5 transition-colors ${active ? 'text-white' : 'text-white/55 hover:text-white'}`;

export interface NavMenuDropdownProps {
  isAdmin: boolean;
  pathname: string;
  showMarketingLinks: boolean;
  onClose: () => void;
  onSignOut: () => void;
}

/** The signed-in user's menu: civic country row, every area of the app, admin and sign-out. */
export function NavMenuDropdown({ isAdmin, pathname, showMarketingLinks, onClose, onSignOut }: NavMenuDropdownProps) {
  const t = useTranslator('dropdown');
  const country = useCivicCountry();
  const [listOpen, setListOpen] = useState(false);
  const countryHref = country ? `/c/${country.slug}` : null;

  return (
    <div
      data-testid="nav-menu"
      className="absolute end-0 top-full z-50 mt-2 max-h-[calc(100vh-6rem)] w-60 overflow-y-auto rounded-xl border border-white/10 bg-black/90 px-5 py-4 text-end text-xs font-medium uppercase tracking-widest shadow-2xl backdrop-blur-md"
    >
      {showMarketingLinks && (
        <div className="mb-3 sm:hidden">
          {MARKETING_LINKS.map((link) => (
            <Link key={link.href} to={link.href} onClick={onClose} className={linkClass(pathname.startsWith(link.href))}>
              {link.label}
            </Link>
          ))}
        </div>
      )}

      <div className="mb-3">
        <div className="flex items-center justify-end gap-2">
          {country && countryHref ? (
            <Link to={countryHref} onClick={onClose} className={linkClass(pathname === countryHref)}>
              {country.flag} {country.name}
            </Link>
          ) : (
            <span className="py-1.5 text-white/55">Countries</span>
          )}
          <button
            type="button"
            aria-label="Explore other countries"
            aria-expanded={listOpen}
            onClick={(event) => {
              event.stopPropagation();
              setListOpen((open) => !open);
            }}
            className="rounded p-1 text-white/55 hover:text-white"
          >
            <svg
              viewBox="0 0 12 12"
              width="10"
              height="10"
              aria-hidden="true"
              className={`transition-transform ${listOpen ? 'rotate-180' : ''}`}
            >
              <path d="M2 4l4 4 4-4" fill="none" stroke="currentColor" strokeWidth="1.5" />
            </svg>
          </button>
        </div>
        {listOpen && (
          <div data-testid="country-list" className="mt-1 border-e border-white/10 pe-3 normal-case tracking-normal">
            {CIVIC_COUNTRIES.filter((c) => c.slug !== country?.slug).map((c) => (
              <Link
                key={c.slug}
                to={`/c/${c.slug}`}
                onClick={onClose}
                className={linkClass(pathname === `/c/${c.slug}`)}
              >
                {flagEmoji(c.slug)} {c.name}
              </Link>
            ))}
          </div>
        )}
      </div>

      {NAV_MENU_GROUPS.map((group, index) => (
        <div key={index} className="mb-3 border-t border-white/10 pt-3">
          {group.map((entry) => (
            <Link
              key={entry.href}
              to={entry.href}
              onClick={onClose}
              aria-current={isEntryActive(entry, pathname) ? 'page' : undefined}
              className={linkClass(isEntryActive(entry, pathname))}
            >
              {menuLabel(entry.key, t)}
            </Link>
          ))}
        </div>
      ))}

      {isAdmin && (
        <div className="mb-3 border-t border-white/10 pt-3">
          <Link
            to="/admin"
            onClick={onClose}
            aria-current={pathname.startsWith('/admin') ? 'page' : undefined}
            className={linkClass(pathname.startsWith('/admin'))}
          >
            {t('admin')}
          </Link>
        </div>
      )}

      <div className="border-t border-white/10 pt-3">
        <button
          type="button"
          onClick={onSignOut}
          className="py-1.5 uppercase tracking-widest text-white/35 transition-colors hover:text-red-400"
        >
          {t('signOut')}
        </button>
      </div>
    </div>
  );
}
