// The public site's inline icons: outline icons (stroke 1.5, round caps and joins) and filled
// platform glyphs. All are decorative and hidden from assistive technology.

import type { ReactNode } from 'react';

function Outline({ size, children }: { size: number; children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

function Filled({ size, children }: { size: number; children: ReactNode }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      {children}
    </svg>
  );
}

const apple = (
  <path d="M16.4 12.6c0-2.3 1.9-3.4 2-3.5-1.1-1.6-2.8-1.8-3.4-1.8-1.4-.1-2.8.9-3.5.9-.7 0-1.8-.8-3-.8-1.5 0-3 .9-3.8 2.3-1.6 2.8-.4 7 1.2 9.3.8 1.1 1.7 2.4 2.9 2.3 1.2 0 1.6-.7 3-.7s1.8.7 3 .7c1.3 0 2.1-1.1 2.8-2.3.9-1.3 1.3-2.6 1.3-2.6s-2.5-1-2.5-3.8zM14.2 5.8c.6-.8 1.1-1.9 1-3-.9 0-2.1.6-2.7 1.4-.6.7-1.1 1.8-1 2.9 1 .1 2.1-.5 2.7-1.3z" />
);
const windows = <path d="M3 5.5l7.5-1v7H3zM11.5 4.4L21 3v8.5h-9.5zM3 12.5h7.5v7L3 18.5zM11.5 12.5H21V21l-9.5-1.4z" />;
const linux = (
  <path d="M12 2c-2.2 0-3.5 1.8-3.5 4.2 0 1.3.2 2.1-.6 3.4C6.7 11.5 5 13.6 5 16.4c0 .8.2 1.5.5 2.1-.9.4-1.5.9-1.5 1.5 0 1 1.6 1.3 3.4 1.8 1.2.3 2 .2 2.6-.4.6.1 1.3.1 2 .1s1.4 0 2-.1c.6.6 1.4.7 2.6.4 1.8-.5 3.4-.8 3.4-1.8 0-.6-.6-1.1-1.5-1.5.3-.6.5-1.3.5-2.1 0-2.8-1.7-4.9-2.9-6.8-.8-1.3-.6-2.1-.6-3.4C15.5 3.8 14.2 2 12 2zm-1.6 3.6c.5 0 .8.5.8 1.1s-.3 1.1-.8 1.1-.8-.5-.8-1.1.3-1.1.8-1.1zm3.2 0c.5 0 .8.5.8 1.1s-.3 1.1-.8 1.1-.8-.5-.8-1.1.3-1.1.8-1.1zM12 8.6c.9 0 2 .6 2 1.1s-1.1 1.1-2 1.1-2-.6-2-1.1 1.1-1.1 2-1.1zm0 3.4c1.9 0 3.2 1.9 3.2 4.2 0 1.6-.6 2.9-1.5 3.5-.5.1-1.1.2-1.7.2s-1.2-.1-1.7-.2c-.9-.6-1.5-1.9-1.5-3.5 0-2.3 1.3-4.2 3.2-4.2z" />
);
const android = (
  <path d="M7.2 4.3l1.3 2.2A7.9 7.9 0 0 0 4 13h16a7.9 7.9 0 0 0-4.5-6.5l1.3-2.2a.4.4 0 1 0-.7-.4l-1.3 2.3A8.3 8.3 0 0 0 12 5.5c-1 0-1.9.2-2.8.5L7.9 3.9a.4.4 0 1 0-.7.4zM8.5 9.2a.9.9 0 1 1 0 1.8.9.9 0 0 1 0-1.8zm7 0a.9.9 0 1 1 0 1.8.9.9 0 0 1 0-1.8z" />
);
const globeOutline = (
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M3 12h18M12 3c2.5 2.7 3.8 5.7 3.8 9s-1.3 6.3-3.8 9c-2.5-2.7-3.8-5.7-3.8-9S9.5 5.7 12 3z" />
  </>
);

export type PlatformKey = 'macos' | 'windows' | 'linux' | 'ios' | 'android';

/** Filled 22 x 22 platform glyphs of the download cards. */
export const PLATFORM_ICONS: Readonly<Record<PlatformKey, ReactNode>> = {
  macos: <Filled size={22}>{apple}</Filled>,
  ios: <Filled size={22}>{apple}</Filled>,
  windows: <Filled size={22}>{windows}</Filled>,
  linux: <Filled size={22}>{linux}</Filled>,
  android: <Filled size={22}>{android}</Filled>,
};

/** 24 x 24 glyphs of the tools page's platform cards. */
export const SITE_PLATFORM_GLYPHS = {
  globe: <Outline size={24}>{globeOutline}</Outline>,
  apple: <Filled size={24}>{apple}</Filled>,
  windows: <Filled size={24}>{windows}</Filled>,
  linux: <Filled size={24}>{linux}</Filled>,
  android: <Filled size={24}>{android}</Filled>,
} as const;

/** The home page's feature icons, 24 x 24. */
export const FEATURE_ICONS: Readonly<Record<'speaks' | 'remembers' | 'acts' | 'meetings', ReactNode>> = {
  speaks: (
    <Outline size={24}>
      <rect x="9" y="3" width="6" height="11" rx="3" />
      <path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7" />
    </Outline>
  ),
  remembers: (
    <Outline size={24}>
      <circle cx="6" cy="7" r="2.5" />
      <circle cx="18" cy="7" r="2.5" />
      <circle cx="12" cy="18" r="2.5" />
      <path d="M8.5 7h7M7.3 9.2l3.4 6.6M16.7 9.2l-3.4 6.6" />
    </Outline>
  ),
  acts: (
    <Outline size={24}>
      <path d="M13 2.5L4.5 13.5H12l-1 8 8.5-11H12z" />
    </Outline>
  ),
  meetings: (
    <Outline size={24}>
      <rect x="3" y="4" width="18" height="12" rx="2" />
      <path d="M8 20h8M12 16v4" />
    </Outline>
  ),
};

function ToolIcon({ children }: { children: ReactNode }) {
  return <Outline size={28}>{children}</Outline>;
}

/** 28 x 28 icons of the tools page, by the tool's name key. */
export const TOOL_ICONS: Readonly<Record<string, ReactNode>> = {
  toolMemorySearchName: (
    <ToolIcon>
      <circle cx="12" cy="12" r="2" />
      <circle cx="12" cy="4" r="1.5" />
      <circle cx="20" cy="12" r="1.5" />
      <circle cx="12" cy="20" r="1.5" />
      <circle cx="4" cy="12" r="1.5" />
      <path d="M12 5.5V10M18.5 12H14M12 18.5V14M5.5 12H10" />
    </ToolIcon>
  ),
  toolCalendarName: (
    <ToolIcon>
      <rect x="3.5" y="5" width="17" height="15" rx="2" />
      <path d="M3.5 10h17M8 3v4M16 3v4" />
    </ToolIcon>
  ),
  toolWebSearchName: (
    <ToolIcon>
      <circle cx="10.5" cy="10.5" r="6" />
      <path d="M15 15l5.5 5.5" />
    </ToolIcon>
  ),
  toolDocumentsName: (
    <ToolIcon>
      <rect x="5" y="3" width="14" height="18" rx="2" />
      <path d="M8.5 8h7M8.5 12h7M8.5 16h4" />
    </ToolIcon>
  ),
  toolEmailName: (
    <ToolIcon>
      <rect x="3" y="5.5" width="18" height="13" rx="2" />
      <path d="M3.5 7l8.5 6 8.5-6" />
    </ToolIcon>
  ),
  toolMeetingPrepName: (
    <ToolIcon>
      <circle cx="10" cy="8" r="3.5" />
      <path d="M3.5 20c.6-3.6 3.1-5.5 6.5-5.5 1.4 0 2.6.3 3.6.9M18 14v6M15 17h6" />
    </ToolIcon>
  ),
  toolCameraName: (
    <ToolIcon>
      <path d="M4 8h3l1.5-2.5h7L17 8h3a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1z" />
      <circle cx="12" cy="13" r="3.5" />
    </ToolIcon>
  ),
  toolFileAnalysisName: (
    <ToolIcon>
      <path d="M6 3h8l5 5v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z" />
      <path d="M14 3v5h5" />
    </ToolIcon>
  ),
  toolFetchUrlName: (
    <ToolIcon>
      <rect x="3" y="4.5" width="18" height="15" rx="2" />
      <path d="M3 9h18M6 6.8h.01M8.5 6.8h.01" />
    </ToolIcon>
  ),
  toolYouTubeName: (
    <ToolIcon>
      <rect x="3" y="5.5" width="18" height="13" rx="3" />
      <path d="M10 9.5v5l4.5-2.5z" />
    </ToolIcon>
  ),
  toolWeatherName: (
    <ToolIcon>
      <circle cx="9" cy="8" r="3" />
      <path d="M9 2.5v1M3.5 8h-1M4.8 3.8l.7.7M13.2 3.8l-.7.7" />
      <path d="M8 20h9a3.5 3.5 0 0 0 .4-7 5 5 0 0 0-9.3 1.3A2.9 2.9 0 0 0 8 20z" />
    </ToolIcon>
  ),
  toolStocksName: (
    <ToolIcon>
      <path d="M3.5 20.5h17M4.5 16l5-5 3.5 3.5 7-7.5M15.5 7H20v4.5" />
    </ToolIcon>
  ),
  toolWikipediaName: <ToolIcon>{globeOutline}</ToolIcon>,
  toolTranslationName: (
    <ToolIcon>
      <path d="M3.5 5.5h9M8 3.5v2M10.5 5.5c-.8 3.6-3.2 6.4-6.5 8M6 8.5c1 2 2.6 3.6 4.5 4.5" />
      <path d="M12.5 20.5l4-9.5 4 9.5M14 17h5" />
    </ToolIcon>
  ),
  toolRedditName: (
    <ToolIcon>
      <circle cx="12" cy="14" r="6.5" />
      <path d="M12 7.5l1.2-4.5 4 1M9.5 16.5c1.5 1 3.5 1 5 0" />
      <circle cx="18.5" cy="4" r="1.2" />
      <path d="M9.5 13h.01M14.5 13h.01" />
    </ToolIcon>
  ),
  toolHNName: (
    <ToolIcon>
      <rect x="3.5" y="3.5" width="17" height="17" rx="2" />
      <path d="M8.5 7.5L12 13l3.5-5.5M12 13v4" />
    </ToolIcon>
  ),
  toolLocationName: (
    <ToolIcon>
      <path d="M12 21s-6.5-6.2-6.5-11a6.5 6.5 0 0 1 13 0c0 4.8-6.5 11-6.5 11z" />
      <circle cx="12" cy="10" r="2.3" />
    </ToolIcon>
  ),
  toolClipboardName: (
    <ToolIcon>
      <rect x="8" y="8" width="12" height="13" rx="2" />
      <path d="M16 8V5a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h2" />
    </ToolIcon>
  ),
  toolMeetingNotesName: (
    <ToolIcon>
      <rect x="3" y="6" width="12" height="12" rx="2" />
      <path d="M15 10.5l5.5-3v9l-5.5-3M6 10h6M6 13.5h4" />
    </ToolIcon>
  ),
  toolScreenAwarenessName: (
    <ToolIcon>
      <rect x="3" y="4" width="18" height="12" rx="2" />
      <path d="M8 20h8M12 16v4" />
      <circle cx="11" cy="9.5" r="2.5" />
      <path d="M13 11.5l2 2" />
    </ToolIcon>
  ),
};
