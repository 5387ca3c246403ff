// The explore view at "/explore": the memory graph behind four tabs (graph, skills, missions,
// people), a full-window dark layer under the navigation bar.

import { useEffect, useState } from 'react';
import { useTranslator } from '../../../shell/i18n';
import { getMeta } from '../../../memory/store';
import { SKILL_DESCRIPTIONS, SKILL_TAXONOMY, SkillWheel } from '../../account/skills';
import { GraphLayer } from './GraphLayer';
import { MissionsFeed } from './MissionsFeed';

type Tab = 'graph' | 'skills' | 'missions' | 'people';
const TABS: Array<[Tab, string]> = [
  ['graph', 'tabGraph'],
  ['skills', 'tabSkills'],
  ['missions', 'tabMissions'],
  ['people', 'tabPeople'],
];

/** The lower-cased skill names of a `profile_skills` text, or null when it is not a usable list. */
export function skillNamesOf(text: string): Set<string> | null {
  if (text === '') return null;
  try {
    const list: unknown = JSON.parse(text);
    if (!Array.isArray(list)) return null;
    const names: string[] = [];
    for (const item of list) {
      if (typeof item !== 'object' || item === null || typeof (item as { name?: unknown }).name !== 'string') return null;
      names.push((item as { name: string }).name.toLowerCase());
    }
    return new Set(names);
  } catch {
    return null;
  }
}

export default function ExploreView() {
  const t = useTranslator('explore');
  const [tab, setTab] = useState<Tab>('graph');
  const [skillNames, setSkillNames] = useState<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = useState<{ skill: string; category: string } | null>(null);

  useEffect(() => {
    if (tab !== 'skills') return;
    let live = true;
    getMeta('profile_skills').then(
      (text) => {
        const names = skillNamesOf(text);
        if (live && names) setSkillNames(names);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [tab]);

  const category = selected ? SKILL_TAXONOMY.find((c) => c.name === selected.category) : undefined;
  const description = selected && Object.hasOwn(SKILL_DESCRIPTIONS, selected.skill) ? SKILL_DESCRIPTIONS[selected.skill] : undefined;

  return (
    <div className="relative h-full overflow-hidden bg-black text-white" data-testid="explore-view" data-tab={tab}>
      <GraphLayer active={tab === 'graph'} />

      {tab === 'skills' && (
        <div className="absolute inset-x-0 bottom-16 top-4 flex flex-col" data-testid="skills-layer">
          <div className="px-6">
            <div className="text-xs uppercase tracking-widest text-white/70">{t('skillTreeTitle')}</div>
            <div className="mt-1 text-sm text-white/40">{t('skillTreeSubtitle')}</div>
          </div>
          <div className="flex min-h-0 flex-1 items-center justify-center overflow-visible">
            <SkillWheel
              userSkillNames={skillNames}
              onSkillClick={(skill, cat) => setSelected({ skill, category: cat })}
              onBackgroundClick={() => setSelected(null)}
              selectedSkill={selected?.skill ?? null}
              maxWidth="min(100%, calc((100dvh - 150px) * 560 / 470))"
            />
          </div>
        </div>
      )}
      {tab === 'skills' && selected && (
        <div
          className="absolute bottom-16 left-1/2 w-[calc(100%-2rem)] max-w-[24rem] -translate-x-1/2 rounded-2xl border border-white/10 bg-black/70 p-4 backdrop-blur-xl"
          data-testid="skill-card"
        >
          <div className="flex items-center gap-2 text-[10px] uppercase tracking-widest">
            {category && <span className="h-2 w-2 rounded-full" style={{ background: category.color }} />}
            <span dir="auto" className="min-w-0 wrap-anywhere" style={{ color: category ? category.color : 'rgba(255,255,255,0.4)' }}>{selected.category}</span>
            {skillNames.has(selected.skill.toLowerCase()) && <span className="text-emerald-400">{t('inYourProfile')}</span>}
          </div>
          <div dir="auto" className="mt-2 wrap-anywhere pr-8 text-xl font-light">{selected.skill}</div>
          <button type="button" aria-label={t('close')} onClick={() => setSelected(null)} className="absolute right-3 top-3 p-1 text-white/50 hover:text-white">
            <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
              <path d="M2 2l10 10M12 2L2 12" stroke="currentColor" strokeWidth="1" />
            </svg>
          </button>
          {description && <p className="mt-2 text-sm text-white/60">{description}</p>}
        </div>
      )}

      <div className={tab === 'missions' ? '' : 'hidden'}>
        <MissionsFeed active={tab === 'missions'} />
      </div>

      {tab === 'people' && (
        <div className="absolute inset-0 flex flex-col items-center justify-center text-center text-zinc-500">
          <div className="text-sm">{t('comingSoon')}</div>
          <div className="mt-1 text-xs">{t('peopleDesc')}</div>
        </div>
      )}

      <nav className="absolute inset-x-0 bottom-0 z-10 grid grid-cols-4 border-t border-white/10 bg-black/80 backdrop-blur-md" role="tablist">
        {TABS.map(([id, key]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={`flex flex-col items-center gap-1 py-3 text-xs ${tab === id ? 'text-white' : 'text-zinc-500 hover:text-zinc-300'}`}
          >
            {t(key)}
            <span className={`h-1 w-1 rounded-full ${tab === id ? 'bg-white' : 'bg-transparent'}`} />
          </button>
        ))}
      </nav>
    </div>
  );
}
