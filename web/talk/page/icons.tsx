// Outline icons of the talk screen, drawn in the current text colour.

import type { ReactNode, SVGProps } from 'react';

interface IconProps extends Omit<SVGProps<SVGSVGElement>, 'children'> {
  size?: number;
}

function Outline({ size = 18, children, ...rest }: IconProps & { children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      {...rest}
    >
      {children}
    </svg>
  );
}

export function BrainIcon({ size = 14, ...rest }: IconProps) {
  return (
    <Outline size={size} {...rest}>
      <path d="M9.5 3A3 3 0 0 0 6.6 5.2 3 3 0 0 0 4 8.5a3 3 0 0 0 .6 1.8A3.5 3.5 0 0 0 4 14a3.5 3.5 0 0 0 2.6 3.4A3 3 0 0 0 9.5 21 2.5 2.5 0 0 0 12 18.5v-13A2.5 2.5 0 0 0 9.5 3Z" />
      <path d="M14.5 3a3 3 0 0 1 2.9 2.2A3 3 0 0 1 20 8.5a3 3 0 0 1-.6 1.8A3.5 3.5 0 0 1 20 14a3.5 3.5 0 0 1-2.6 3.4A3 3 0 0 1 14.5 21a2.5 2.5 0 0 1-2.5-2.5" />
      <path d="M8 9.5c1 0 2 .6 2 2M16 9.5c-1 0-2 .6-2 2M8 15c1 0 2-.5 2-1.5M16 15c-1 0-2-.5-2-1.5" />
    </Outline>
  );
}

export function PeopleIcon({ size = 18, ...rest }: IconProps) {
  return (
    <Outline size={size} {...rest}>
      <circle cx="9" cy="8" r="3.2" />
      <path d="M3 20c0-3.3 2.7-6 6-6s6 2.7 6 6" />
      <circle cx="17" cy="9" r="2.6" />
      <path d="M16 14.2c2.9.1 5 2.6 5 5.8" />
    </Outline>
  );
}

export const MicIcon = (p: IconProps) => (
  <Outline {...p}>
    <rect x="9" y="3" width="6" height="11" rx="3" />
    <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
  </Outline>
);

export const MicOffIcon = (p: IconProps) => (
  <Outline {...p}>
    <path d="M15 10V6a3 3 0 0 0-5.7-1.3M9 9v2a3 3 0 0 0 5 2.2M5 11a7 7 0 0 0 11.5 5.4M19 11a7 7 0 0 1-.6 2.8M12 18v3M3 3l18 18" />
  </Outline>
);

export const EyeIcon = (p: IconProps) => (
  <Outline {...p}>
    <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12Z" />
    <circle cx="12" cy="12" r="3" />
  </Outline>
);

export const EyeOffIcon = (p: IconProps) => (
  <Outline {...p}>
    <path d="M10.6 5.1A9.9 9.9 0 0 1 12 5c6.4 0 10 7 10 7a17 17 0 0 1-2.6 3.5M6.4 6.4C3.6 8.2 2 12 2 12s3.6 7 10 7a9.6 9.6 0 0 0 5.6-1.8M9.9 9.9a3 3 0 0 0 4.2 4.2M3 3l18 18" />
  </Outline>
);

export const CameraIcon = (p: IconProps) => (
  <Outline {...p}>
    <path d="M4 8h3l2-3h6l2 3h3a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1Z" />
    <circle cx="12" cy="13" r="3.5" />
  </Outline>
);

export const MonitorIcon = (p: IconProps) => (
  <Outline {...p}>
    <rect x="3" y="4" width="18" height="12" rx="1.5" />
    <path d="M8 20h8M12 16v4" />
  </Outline>
);

export const PaperClipIcon = (p: IconProps) => (
  <Outline {...p}>
    <path d="m20 11.5-8.2 8.2a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4l7.8-7.8" />
  </Outline>
);

export const SpeechBubbleIcon = (p: IconProps) => (
  <Outline {...p}>
    <path d="M4 5h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1h-9l-5 4v-4H4a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1Z" />
  </Outline>
);

export const HelpCircleIcon = (p: IconProps) => (
  <Outline {...p}>
    <circle cx="12" cy="12" r="9" />
    <path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6M12 17h.01" />
  </Outline>
);

export const CrossIcon = (p: IconProps) => (
  <Outline {...p}>
    <path d="M6 6l12 12M18 6 6 18" />
  </Outline>
);

export const CheckIcon = (p: IconProps) => (
  <Outline {...p}>
    <path d="m5 12.5 4.5 4.5L19 7.5" />
  </Outline>
);

export const CopyIcon = (p: IconProps) => (
  <Outline {...p}>
    <rect x="8" y="8" width="12" height="12" rx="2" />
    <path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3" />
  </Outline>
);

export const StopSquareIcon = (p: IconProps) => (
  <svg width={p.size ?? 18} height={p.size ?? 18} viewBox="0 0 24 24" aria-hidden="true">
    <rect x="6" y="6" width="12" height="12" rx="2" fill="currentColor" />
  </svg>
);
