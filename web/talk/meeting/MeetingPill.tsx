// The transcript pill of the talk screen: shown while a meeting is captured or a transcript is
// held; a link to the saved notes, or one button that dismisses the transcript.

import { useSyncExternalStore } from 'react';
import { Link } from 'react-router';
import { useTranslator } from '../../shell/i18n';
import { CrossIcon } from '../page/icons';
import type { MeetingCapture } from './meetingCapture';
import { pillWordCount } from './notes';

// Without a text colour: each use sets one, so that a red text is not overridden.
const PILL = 'flex items-center gap-2 rounded-full bg-white/10 px-3 py-1 text-xs backdrop-blur';

export function MeetingPill({ capture }: { capture: MeetingCapture }) {
  const t = useTranslator('talk');
  const snap = useSyncExternalStore(capture.subscribe, capture.getSnapshot, capture.getSnapshot);
  if (!snap.isCapturing && !snap.transcript && !snap.failed) return null;
  const words = pillWordCount(snap.transcript);

  if (snap.savedId && !snap.isCapturing) {
    return (
      <div data-testid="meeting-pill" className={`${PILL} text-white/80`}>
        <Link to={`/documents/${encodeURIComponent(snap.savedId)}`} className="flex items-center gap-2 hover:text-white">
          <span className="h-2 w-2 rounded-full bg-emerald-400" />
          {t('transcriptSaved')}
        </Link>
        <button type="button" title={t('close')} aria-label={t('close')} onClick={() => void capture.dismiss()} className="ms-1 rounded-full p-0.5 text-white/60 hover:text-white">
          <CrossIcon size={12} />
        </button>
      </div>
    );
  }

  let dot = '';
  let text: string;
  let red = false;
  if (snap.isCapturing) {
    dot = 'animate-pulse bg-red-500';
    text = t('transcribing');
  } else if (snap.saving) {
    dot = 'animate-pulse bg-amber-400';
    text = t('transcriptSaving', { words });
  } else if (snap.saveFailed) {
    text = t('transcriptSaveFailed');
    red = true;
  } else if (snap.failed && !snap.transcript) {
    text = t('meetingNotTranscribed');
    red = true;
  } else {
    text = t('transcriptReady', { words });
  }
  return (
    <button type="button" data-testid="meeting-pill" onClick={() => void capture.dismiss()} className={`${PILL} hover:bg-white/15 ${red ? 'text-red-300' : 'text-white/80'}`}>
      {dot && <span className={`h-2 w-2 rounded-full ${dot}`} />}
      {text}
    </button>
  );
}
