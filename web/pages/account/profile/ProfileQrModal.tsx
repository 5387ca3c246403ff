// The share dialog of the profile page.

import { useEffect, useRef, useState } from 'react';
import { QRCodeSVG } from 'qrcode.react';
import { useTranslator } from '../../../shell/i18n';
import { useModalLayer } from '../../../shell/page/modalLayer';

const COPIED_MS = 2_000;

/** The referral link as a QR code, drawn here: the link is never sent to an outside service. */
export function ProfileQrModal({ shareUrl, onClose }: { shareUrl: string; onClose: () => void }) {
  const t = useTranslator('profileQr');
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(shareUrl);
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      // nothing changes
    }
  };
  return (
    <div ref={layer} className="fixed inset-0 z-50 flex items-center justify-center bg-black/80 p-4" onClick={(e) => e.target === e.currentTarget && onClose()} data-testid="qr-layer">
      <div role="dialog" aria-modal="true" aria-label={t('title')} className="outline-none flex w-full max-w-xs flex-col items-center gap-4 rounded-2xl bg-zinc-950 p-6">
        <h2 className="text-sm text-white">{t('title')}</h2>
        <QRCodeSVG value={shareUrl} size={240} fgColor="#ffffff" bgColor="#000000" title={t('qrAlt')} role="img" aria-label={t('qrAlt')} className="rounded-xl" />
        <p dir="ltr" className="w-full truncate text-center text-xs text-zinc-500">{shareUrl}</p>
        <button type="button" onClick={() => void copy()} className="rounded-full bg-white px-5 py-2 text-xs font-medium text-black">
          {copied ? t('copied') : t('copyLink')}
        </button>
        <button type="button" onClick={onClose} className="text-xs text-zinc-500 hover:text-white">
          {t('close')}
        </button>
      </div>
    </div>
  );
}
