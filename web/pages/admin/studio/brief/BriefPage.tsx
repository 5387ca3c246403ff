// The Brief tab: staff set each lever to auto, fix or vary, and order a batch of variants.

import { useEffect, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { useTranslator } from '../../../../shell/i18n';
import { startGeneration } from '../api';
import type { AdFormat, LeverMode, LeverSetting } from '../types';
import {
  AD_FORMATS,
  buildBrief,
  combinationCount,
  CREATIVE_LEVERS,
  initialLevers,
  isChipSelected,
  MAX_VARIANTS,
  MEDIA_LEVERS,
  variantCount,
  withChip,
  withMode,
  type Lever,
  type LeverSettings,
} from './brief';

const REVIEW_DELAY_MS = 1200;
const MODES: readonly LeverMode[] = ['auto', 'fix', 'vary'];

const chip = (on: boolean) =>
  `rounded-full border px-2.5 py-0.5 text-xs disabled:opacity-40 ${on ? 'border-white bg-white text-black' : 'border-white/15 text-white/60 hover:border-white/40'}`;

export function LeverControl({ label, values, setting, disabled, onChange }: {
  label: string;
  values: readonly string[];
  setting: LeverSetting;
  disabled: boolean;
  onChange: (next: LeverSetting) => void;
}) {
  const t = useTranslator('briefPanel');
  return (
    <div data-lever={label} className="flex flex-wrap items-center gap-2 py-1.5">
      <span className="w-[120px] shrink-0 text-xs text-white/60">{label}</span>
      <span className="flex gap-1">
        {MODES.map((mode) => (
          <button key={mode} type="button" data-mode={mode} aria-pressed={setting.mode === mode} disabled={disabled} onClick={() => onChange(withMode(setting, mode))} className={chip(setting.mode === mode)}>
            {mode}
          </button>
        ))}
      </span>
      {setting.mode !== 'auto' && (
        <span className="flex flex-wrap gap-1">
          {values.map((value) => (
            <button key={value} type="button" data-chip={value} aria-pressed={isChipSelected(setting, value)} disabled={disabled} onClick={() => onChange(withChip(setting, value))} className={chip(isChipSelected(setting, value))}>
              {value}
            </button>
          ))}
        </span>
      )}
      {setting.mode === 'vary' && (
        <span data-note className="text-[11px] text-amber-300/80">
          {t('valuesMultiply', { count: setting.values.length || values.length })}
        </span>
      )}
    </div>
  );
}

function FieldLabel({ children }: { children: string }) {
  return <div className="mb-2 mt-6 text-[10px] uppercase tracking-widest text-white/50">{children}</div>;
}

export function BriefPanel({ initialBias = false }: { initialBias?: boolean }) {
  const t = useTranslator('briefPanel');
  const navigate = useNavigate();
  const [mode, setMode] = useState<'explore' | 'sample'>('explore');
  const [sampleCount, setSampleCount] = useState(8);
  const [formats, setFormats] = useState<AdFormat[]>(['vertical']);
  const [theme, setTheme] = useState('');
  const [bias, setBias] = useState(initialBias);
  const [levers, setLevers] = useState<LeverSettings>(initialLevers);
  const [busy, setBusy] = useState(false);
  const [lines, setLines] = useState<string[]>([]);
  const [error, setError] = useState<string | undefined>(undefined);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  const combinations = combinationCount(levers);
  const count = variantCount(mode, combinations, sampleCount);
  const setLever = (key: string) => (next: LeverSetting) => setLevers((all) => ({ ...all, [key]: next }));

  const generate = async () => {
    setBusy(true);
    setError(undefined);
    setLines([]);
    const brief = buildBrief({ mode, sampleCount, formats, theme, bias, levers });
    const result = await startGeneration(brief, (line) => {
      if (alive.current) setLines((all) => [...all, line]);
    });
    if (!alive.current) return;
    setBusy(false);
    if (result.ok) {
      timer.current = setTimeout(() => void navigate('/admin/ads/review'), REVIEW_DELAY_MS);
    } else {
      setError(result.error || t('generationFailed'));
    }
  };

  const leverRow = (lever: Lever) => (
    <LeverControl key={lever.key} label={lever.label} values={lever.values} setting={levers[lever.key] ?? { mode: 'auto', values: [] }} disabled={busy} onChange={setLever(lever.key)} />
  );

  return (
    <div data-testid="brief-panel" className="max-w-3xl">
      <h1 className="text-xl font-light text-white">{t('heading')}</h1>
      <p className="mt-2 text-sm text-white/50">{t.rich('intro', { b: (chunk: string) => <b className="text-white/80">{chunk}</b> })}</p>

      <FieldLabel>{t('generationMode')}</FieldLabel>
      <div className="flex flex-wrap items-center gap-3">
        <button type="button" data-gen-mode="explore" aria-pressed={mode === 'explore'} disabled={busy} onClick={() => setMode('explore')} className={chip(mode === 'explore')}>
          {t('exploreMatrix')}
        </button>
        <button type="button" data-gen-mode="sample" aria-pressed={mode === 'sample'} disabled={busy} onClick={() => setMode('sample')} className={chip(mode === 'sample')}>
          {t('sample')}
        </button>
        {mode === 'sample' && (
          <input type="range" aria-label={t('sample')} min={1} max={MAX_VARIANTS} value={sampleCount} disabled={busy} onChange={(e) => setSampleCount(Number(e.target.value))} />
        )}
        <span data-testid="brief-count" className="text-xs text-white/60">
          {`${combinations.toLocaleString()} ${t('combos', { count: combinations })} → `}
          <b className="text-white">{count}</b>
          {` ${t('variants', { count })}`}
          {mode === 'explore' && combinations > MAX_VARIANTS && ` ${t('capped')}`}
        </span>
      </div>

      <FieldLabel>{t('creativeLevers')}</FieldLabel>
      {CREATIVE_LEVERS.map(leverRow)}
      <FieldLabel>{t('voiceMusic')}</FieldLabel>
      {MEDIA_LEVERS.map(leverRow)}

      <FieldLabel>{t('themeOptional')}</FieldLabel>
      <input
        type="text"
        data-testid="brief-theme"
        value={theme}
        disabled={busy}
        placeholder={t('themePlaceholder')}
        onChange={(e) => setTheme(e.target.value)}
        className="w-full rounded border border-white/15 bg-black px-3 py-1.5 text-sm text-white placeholder:text-white/30"
      />

      <FieldLabel>{t('formats')}</FieldLabel>
      <div className="flex gap-1">
        {AD_FORMATS.map((f) => (
          <button
            key={f}
            type="button"
            data-format={f}
            aria-pressed={formats.includes(f)}
            disabled={busy}
            onClick={() => setFormats((all) => (all.includes(f) ? all.filter((x) => x !== f) : [...all, f]))}
            className={chip(formats.includes(f))}
          >
            {f}
          </button>
        ))}
      </div>

      <FieldLabel>{t('learnFromResults')}</FieldLabel>
      <button
        type="button"
        data-testid="brief-bias"
        aria-pressed={bias}
        disabled={busy}
        onClick={() => setBias((b) => !b)}
        className={`block w-full rounded-lg border p-3 text-start ${bias ? 'border-amber-400/60 bg-amber-400/10' : 'border-white/10'}`}
      >
        <div className="text-sm text-white">{t('biasTitle')}</div>
        <div className="text-xs text-white/50">{t('biasDesc')}</div>
      </button>

      <div className="mt-8 flex items-center gap-3">
        <button
          type="button"
          data-testid="brief-generate"
          disabled={busy || count < 1}
          onClick={() => void generate()}
          className="rounded-full bg-white px-5 py-2 text-sm font-medium text-black disabled:opacity-40"
        >
          {busy ? t('starting') : t('generateN', { count })}
        </button>
        <span className="text-xs text-white/40">{t('rendersInCloud')}</span>
      </div>

      {lines.length > 0 && (
        <div data-testid="brief-progress" className="mt-4 rounded-lg border border-white/10 p-3">
          <pre className="whitespace-pre-wrap wrap-anywhere font-mono text-xs text-white/70">{lines.join('\n')}</pre>
          <p className="mt-2 text-xs text-white/50">{t('takingToReview')}</p>
        </div>
      )}
      {error && (
        <div data-testid="brief-error" className="mt-4 wrap-anywhere rounded-lg border border-red-500/40 bg-red-500/10 p-3 text-sm text-red-300">
          {error}
        </div>
      )}
    </div>
  );
}

export function BriefPage() {
  const [params] = useSearchParams();
  // read once: the page's form owns the switch afterwards
  const [initialBias] = useState(() => params.get('bias') === '1');
  return <BriefPanel initialBias={initialBias} />;
}

export default BriefPage;
