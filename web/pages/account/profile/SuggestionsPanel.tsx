// "From your conversations": what the companion learned that the profile does not hold yet.

import { useTranslator } from '../../../shell/i18n';
import type { ProfileSuggestion } from './model';

export function SuggestionsPanel({ suggestions, onApply, onDismiss }: { suggestions: ProfileSuggestion[]; onApply: (s: ProfileSuggestion) => void; onDismiss: (id: string) => void }) {
  const t = useTranslator('profile');
  return (
    <section className="mb-8 rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4" aria-label={t('fromConversations')}>
      <p className="mb-2 text-xs uppercase tracking-widest text-zinc-500">{t('fromConversations')}</p>
      {suggestions.map((s) => (
        <div key={s.id} className="flex items-center gap-3 py-1.5 text-sm" data-suggestion={s.id}>
          <p className="min-w-0 flex-1 truncate">
            <span className="text-zinc-500">{s.label}: </span>
            {s.value}
          </p>
          <button type="button" className="text-xs text-white" onClick={() => onApply(s)}>
            {t('addSuggestion')}
          </button>
          <button type="button" className="text-xs text-zinc-500" onClick={() => onDismiss(s.id)}>
            {t('dismiss')}
          </button>
        </div>
      ))}
    </section>
  );
}
