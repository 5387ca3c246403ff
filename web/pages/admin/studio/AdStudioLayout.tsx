// The studio's frame under /admin/ads: the store around everything, a splash until the root has
// loaded, then the jobs banner, the tab row and the chosen page.

import { NavLink, Outlet, useLocation } from 'react-router';
import { GenerationJobsBanner } from './GenerationJobsBanner';
import { AdStudioStoreProvider, useAdStudioRoot, useAdStudioStore } from './store';

export const AD_STUDIO_TABS = [
  { label: 'Brief', path: '/admin/ads', exact: true },
  { label: 'Review', path: '/admin/ads/review', exact: false },
  { label: 'Publish', path: '/admin/ads/publish', exact: false },
  { label: 'Ads', path: '/admin/ads/ads', exact: false },
  { label: 'Rankings', path: '/admin/ads/rankings', exact: false },
  { label: 'Paid (Meta)', path: '/admin/ads/meta', exact: false },
] as const;

export function isStudioTabActive(tab: (typeof AD_STUDIO_TABS)[number], pathname: string): boolean {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
  return tab.exact ? path === tab.path : path === tab.path || path.startsWith(`${tab.path}/`);
}

export function AdStudioSplash() {
  return (
    <div data-testid="studio-splash" className="flex justify-center py-24">
      <img src="/vora-logo.svg" alt="Vora" width={40} className="w-10 animate-pulse opacity-40" />
    </div>
  );
}

export function AdStudioTabs() {
  const { root } = useAdStudioRoot();
  const { pathname } = useLocation();
  const approved = root.variants.filter((v) => root.approvals[v.id] === 'approved').length;
  const badges: Record<string, number> = { Review: root.variants.length, Publish: approved };
  return (
    <nav data-testid="studio-tabs" className="mb-6 flex gap-5 overflow-x-auto whitespace-nowrap border-b border-white/10 text-xs uppercase tracking-widest">
      {AD_STUDIO_TABS.map((tab) => {
        const active = isStudioTabActive(tab, pathname);
        const badge = badges[tab.label] ?? 0;
        return (
          <NavLink
            key={tab.path}
            to={tab.path}
            end={tab.exact}
            data-tab={tab.label}
            data-active={active ? 'true' : 'false'}
            className={`-mb-px pb-2 ${active ? 'border-b border-white text-white' : 'text-white/40 hover:text-white/70'}`}
          >
            {tab.label}
            {badge > 0 && (
              <span data-badge className="ms-1.5 rounded-full bg-white/10 px-1.5 py-0.5 text-[10px] text-white/70">
                {badge}
              </span>
            )}
          </NavLink>
        );
      })}
    </nav>
  );
}

function StudioFrame() {
  const { rootLoading } = useAdStudioStore();
  if (rootLoading) return <AdStudioSplash />;
  return (
    <div data-testid="ad-studio">
      <GenerationJobsBanner />
      <AdStudioTabs />
      <main>
        <Outlet />
      </main>
    </div>
  );
}

export function AdStudioLayout() {
  return (
    <AdStudioStoreProvider>
      <StudioFrame />
    </AdStudioStoreProvider>
  );
}

export default AdStudioLayout;
