// A meeting document's body: the notes as Markdown, the recording when there is one, and the
// transcript in a box that opens on request.

import { useState } from 'react';
import type { Translator } from '../../../shell/i18n';
import MarkdownContent from '../MarkdownContent';
import { meetingMinutes, meetingWordCount, splitMeeting, type BackendDocument } from './records';

export interface MeetingDocumentBodyProps {
  doc: BackendDocument;
  t: Translator;
}

export function MeetingDocumentBody({ doc, t }: MeetingDocumentBodyProps) {
  const [open, setOpen] = useState(false);
  const { notes, transcript } = splitMeeting(doc.content);
  const audio = typeof doc.metadata?.audio_url === 'string' ? doc.metadata.audio_url : '';
  const words = meetingWordCount(doc.metadata, transcript);
  const minutes = meetingMinutes(doc.metadata);

  return (
    <div data-testid="meeting-body" className="space-y-6">
      <MarkdownContent content={notes} />
      {audio !== '' && (
        <div data-testid="meeting-recording" className="rounded-xl border border-white/[0.06] bg-zinc-950/60 p-4">
          <p className="mb-2 text-[10px] uppercase tracking-[0.14em] text-zinc-500">{t('recording')}</p>
          <audio controls src={audio} className="w-full" />
        </div>
      )}
      {transcript !== '' && (
        <div data-testid="meeting-transcript" data-open={open} className="rounded-xl border border-white/[0.06] bg-zinc-950/60">
          <button
            type="button"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
            className="flex w-full items-center gap-3 px-4 py-3 text-left"
          >
            <span className="text-xs font-medium text-zinc-300">{t('fullTranscript')}</span>
            {words > 0 && (
              <span data-testid="meeting-words" className="text-xs text-zinc-600">
                {t('wordCount', { count: words.toLocaleString() })}
              </span>
            )}
            {minutes > 0 && (
              <span data-testid="meeting-minutes" className="text-xs text-zinc-600">
                {t('duration', { min: minutes })}
              </span>
            )}
            <span aria-hidden className={`ml-auto text-zinc-500 transition-transform ${open ? 'rotate-180' : ''}`}>
              ⌄
            </span>
          </button>
          {open && (
            <p dir="auto" data-testid="meeting-transcript-text" className="whitespace-pre-wrap wrap-anywhere border-t border-white/[0.06] px-4 py-3 text-sm text-zinc-400">
              {transcript}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
