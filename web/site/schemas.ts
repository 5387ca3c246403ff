// The home page's structured data (schema.org).

import { COMPANY_LEGAL_NAME, SITE_URL, SUPPORT_EMAIL } from './config';

export const SCHEMA_CONTEXT = 'https://schema.org';

export const HOME_TITLE = 'Vora — Your AI Companion';
export const HOME_DESCRIPTION =
  'An always-listening AI companion that sees and understands your world. Voice-first, with memory that grows over time.';

export const ORGANIZATION_SCHEMA = {
  '@context': SCHEMA_CONTEXT,
  '@type': 'Organization',
  name: 'Vora',
  legalName: COMPANY_LEGAL_NAME,
  url: SITE_URL,
  logo: `${SITE_URL}/vora-logo.svg`,
  description: `Vora is a voice-first AI companion with persistent memory, made by ${COMPANY_LEGAL_NAME}.`,
  email: SUPPORT_EMAIL,
  sameAs: [],
} as const;

export const APP_SCHEMA = {
  '@context': SCHEMA_CONTEXT,
  '@type': 'SoftwareApplication',
  name: 'Vora',
  applicationCategory: 'ProductivityApplication',
  description: HOME_DESCRIPTION,
  url: SITE_URL,
  image: `${SITE_URL}/og-image.png`,
  operatingSystem: 'macOS, Windows, Linux, iOS, Android, Web',
  publisher: { '@type': 'Organization', name: COMPANY_LEGAL_NAME },
} as const;

export const WEBSITE_SCHEMA = {
  '@context': SCHEMA_CONTEXT,
  '@type': 'WebSite',
  name: 'Vora',
  url: SITE_URL,
  description: HOME_DESCRIPTION,
} as const;
