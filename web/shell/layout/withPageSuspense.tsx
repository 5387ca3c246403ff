import { Suspense, type ReactNode } from 'react';

/** Full-screen black panel with a small spinning ring, shown while a page module loads. */
export function PageSpinner() {
  return (
    <div data-testid="page-spinner" className="fixed inset-0 flex items-center justify-center bg-black">
      <div className="h-6 w-6 animate-spin rounded-full border border-white/20 border-t-white/70" />
    </div>
  );
}

export function withPageSuspense(page: ReactNode): ReactNode {
  return <Suspense fallback={<PageSpinner />}>{page}</Suspense>;
}
