import { useTranslator } from '../../shell/i18n';
import { APP_STORE_URL, DESKTOP_INSTALLERS, PLAY_STORE_URL, type DesktopPlatform } from '../config';
import { PLATFORM_ICONS, type PlatformKey } from '../icons';

interface PlatformEntry {
  key: PlatformKey;
  name: string;
  /** Requirement line, `downloads` namespace. */
  req: string;
}

export const DOWNLOAD_PLATFORMS: readonly PlatformEntry[] = [
  { key: 'macos', name: 'macOS', req: 'reqMacos' },
  { key: 'windows', name: 'Windows', req: 'reqWindows' },
  { key: 'linux', name: 'Linux', req: 'reqLinux' },
  { key: 'ios', name: 'iOS', req: 'reqIos' },
  { key: 'android', name: 'Android', req: 'reqAndroid' },
];

function linkOf(key: PlatformKey): string {
  if (key === 'ios') return APP_STORE_URL;
  if (key === 'android') return PLAY_STORE_URL;
  return DESKTOP_INSTALLERS[key as DesktopPlatform];
}

function labelKey(key: PlatformKey, link: string): string {
  if (!link) return 'comingSoon';
  return key === 'ios' ? 'appStore' : key === 'android' ? 'googlePlay' : 'download';
}

/** The five platform cards, always all five and in this order. */
export function DownloadGrid() {
  const t = useTranslator('downloads');
  return (
    <div data-testid="download-grid" className="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-5">
      {DOWNLOAD_PLATFORMS.map(({ key, name, req }) => {
        const link = linkOf(key);
        const body = (
          <>
            <span className="text-white/80">{PLATFORM_ICONS[key]}</span>
            <span className="mt-3 text-sm font-medium text-white">{name}</span>
            <span className="mt-1 text-xs text-white/40">{t(req)}</span>
            <span className="mt-auto pt-4 text-xs font-medium text-white/70">{t(labelKey(key, link))}</span>
          </>
        );
        const frame = 'flex min-h-36 flex-col items-start rounded-2xl border border-white/10 bg-white/[0.03] p-4 text-start';
        if (!link) {
          return (
            <div key={key} data-platform={key} aria-disabled="true" className={`${frame} opacity-50`}>
              {body}
            </div>
          );
        }
        const store = key === 'ios' || key === 'android';
        return (
          <a
            key={key}
            data-platform={key}
            href={link}
            {...(store ? { target: '_blank', rel: 'noopener noreferrer' } : { download: '' })}
            className={`${frame} transition-colors hover:border-white/25 hover:bg-white/[0.06]`}
          >
            {body}
          </a>
        );
      })}
    </div>
  );
}
