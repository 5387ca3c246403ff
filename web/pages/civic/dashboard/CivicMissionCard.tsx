// One expandable card of a dashboard's missions section: a government program or a community
// mission, with its join button.

import { Link } from 'react-router';
import { useTranslator } from '../../../shell/i18n';

export interface CivicMission {
  source: 'government' | 'community';
  id: string;
  title: string;
  description: string;
  category: string;
  steps: string[];
  signupCount: number;
  completionCount: number;
  difficulty?: string | null | undefined;
  points: number;
}

export interface CivicMissionCardProps {
  mission: CivicMission;
  icon: string;
  categoryLabel: string;
  countryCode: string;
  joined: boolean;
  busy: boolean;
  open: boolean;
  onToggle: () => void;
  onJoin: () => void;
}

const capitalise = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function CivicMissionCard({ mission, icon, categoryLabel, countryCode, joined, busy, open, onToggle, onJoin }: CivicMissionCardProps) {
  const t = useTranslator('missionCard');
  const gov = mission.source === 'government';
  const feedbackHref = `/feedback?category=${encodeURIComponent(mission.category)}&country=${encodeURIComponent(countryCode)}`;
  return (
    <div className="rounded-2xl border border-white/[0.06] bg-zinc-950/60 p-4 flex gap-3" data-testid="mission-card" data-source={mission.source}>
      <span className="text-2xl leading-none" aria-hidden="true">{icon}</span>
      <div className="flex-1 min-w-0">
        <span
          className={`inline-block rounded-full border px-2 py-0.5 text-[10px] ${
            gov ? 'border-sky-400/15 bg-sky-400/10 text-sky-300' : 'border-emerald-400/15 bg-emerald-400/10 text-emerald-300'
          }`}
        >
          {gov ? t('govBadge') : t('communityBadge')}
        </span>
        <button type="button" className="mt-2 block w-full text-start" aria-expanded={open} onClick={onToggle}>
          <span className="flex items-center justify-between gap-2">
            <span className="min-w-0 wrap-anywhere text-sm font-medium text-white" dir="auto">{mission.title}</span>
            <span aria-hidden="true" className={`text-zinc-500 transition-transform ${open ? 'rotate-180' : ''}`}>⌄</span>
          </span>
          <span className="mt-1 block wrap-anywhere text-xs text-zinc-400" dir="auto" data-testid="mission-description">{mission.description}</span>
          {!gov && !open && mission.steps.length > 0 ? (
            <span className="mt-1 block text-xs text-zinc-500">{t('seeHow', { count: mission.steps.length })}</span>
          ) : null}
        </button>
        {gov ? (
          <div className="mt-2 flex flex-wrap gap-1.5 text-[10px] text-zinc-400">
            <span className="min-w-0 wrap-anywhere rounded-full bg-white/5 px-2 py-0.5">{categoryLabel}</span>
            {mission.difficulty ? <span dir="auto" className="min-w-0 wrap-anywhere rounded-full bg-white/5 px-2 py-0.5">{capitalise(mission.difficulty)}</span> : null}
            {mission.points > 0 ? (
              <span className="rounded-full bg-white/5 px-2 py-0.5" data-testid="points-chip">
                {mission.points} {t('pts')}
              </span>
            ) : null}
          </div>
        ) : null}
        {open ? (
          <div className="mt-3 rounded-xl bg-white/[0.03] p-3 text-xs text-zinc-300" data-testid="mission-panel">
            {gov ? (
              <>
                <p className="mb-1 text-[10px] uppercase tracking-wide text-zinc-500">{t('aboutProgram')}</p>
                <p>{t('govProgramDesc')}</p>
              </>
            ) : mission.steps.length > 0 ? (
              <>
                <p className="mb-1 text-[10px] uppercase tracking-wide text-zinc-500">{t('howToDoIt')}</p>
                <ol dir="auto" className="list-decimal space-y-0.5 wrap-anywhere pl-4">
                  {mission.steps.map((step, i) => (
                    <li key={i}>{step}</li>
                  ))}
                </ol>
              </>
            ) : (
              <p>{t('stepsComingSoon')}</p>
            )}
            {!gov ? (
              <Link to={`/m/${encodeURIComponent(mission.id)}`} className="mt-3 flex justify-between text-zinc-400 hover:text-white">
                <span>{t('seeActivity')}</span>
                <span>{t('openMission')}</span>
              </Link>
            ) : null}
            <Link to={feedbackHref} className="mt-2 flex justify-between text-zinc-400 hover:text-white">
              <span>{gov ? t('govConcern') : t('communityReport')}</span>
              <span>{t('feedback')}</span>
            </Link>
          </div>
        ) : null}
        <div className="mt-3 flex items-center justify-between gap-2 text-xs text-zinc-500">
          <span>
            {gov
              ? open
                ? null
                : t('moreInfo')
              : `${t('peopleIn', { count: mission.signupCount })}${mission.completionCount > 0 ? t('completedSuffix', { count: mission.completionCount }) : ''}`}
          </span>
          <button
            type="button"
            onClick={onJoin}
            disabled={busy || joined}
            className={`rounded-full px-4 py-1.5 text-xs font-medium ${joined ? 'bg-white/10 text-zinc-400' : 'bg-white text-black hover:bg-zinc-100'} disabled:cursor-default`}
          >
            {joined ? t('joined') : busy ? t('joining') : t('join')}
          </button>
        </div>
      </div>
    </div>
  );
}
