import { Helmet } from 'react-helmet-async';
import { OG_IMAGE, SITE_URL } from '../config';
import { useReplacesShellHead } from '../shellHead';

interface PageHeadProps {
  title: string;
  description?: string;
  /** Path below SITE_URL of the canonical link. */
  path?: string;
  ogTitle?: string;
  ogDescription?: string;
}

/**
 * Title, description, canonical link and share tags of a public page, in that order. A page
 * that describes itself replaces every default entry of the document shell; one that sets only
 * its title replaces only the shell's title.
 */
export function PageHead({ title, description, path, ogTitle, ogDescription }: PageHeadProps) {
  useReplacesShellHead(description === undefined ? 'title' : 'all');
  return (
    <Helmet>
      <title>{title}</title>
      {description !== undefined && <meta name="description" content={description} />}
      {path !== undefined && <link rel="canonical" href={`${SITE_URL}${path}`} />}
      {ogTitle !== undefined && <meta property="og:title" content={ogTitle} />}
      {ogDescription !== undefined && <meta property="og:description" content={ogDescription} />}
      {ogTitle !== undefined && <meta property="og:image" content={OG_IMAGE} />}
    </Helmet>
  );
}

/** The small capitalised link back to the home page that opens the simple pages. */
export const BACK_LINK_CLASS = 'text-xs uppercase tracking-[0.2em] text-white/40 hover:text-white/70';

/** The white pill link to the talk page that ends the feature pages. */
export const CTA_PILL_CLASS = 'inline-block rounded-full bg-white px-6 py-2.5 text-sm font-medium text-black hover:opacity-90';

/** Space above a feature page's introduction, below the navigation bar. */
export const INTRO_STYLE = { paddingTop: '3rem' };
