import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { BACK_LINK_CLASS } from './PageHead';

/** The column of both legal pages: back link, title, date line and the sections. */
export function LegalFrame({ page, back, title, lastUpdated, children }: {
  page: string;
  back: string;
  title: string;
  lastUpdated: string;
  children: ReactNode;
}) {
  return (
    <main data-page={page} className="min-h-full bg-black px-6 pb-24 pt-12 text-white">
      <div className="mx-auto max-w-2xl">
        <Link to="/" className={BACK_LINK_CLASS}>
          {back}
        </Link>
        <h1 className="mt-6 text-3xl font-light sm:text-4xl">{title}</h1>
        <p className="mt-2 text-sm text-white/40">{lastUpdated}</p>
        {children}
      </div>
    </main>
  );
}

export function LegalSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mt-10">
      <h2 className="text-lg font-medium">{title}</h2>
      <div className="mt-3 space-y-3 text-sm leading-relaxed text-white/55">{children}</div>
    </section>
  );
}
