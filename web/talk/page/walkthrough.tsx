// The first-run tour of the talk screen: five cards, each with a spotlight that dims the screen
// around one part of the page. It neither takes pointer events nor stops other key listeners, so
// the page behind stays usable. The talk page draws it above the navigation bar, whose voice pill
// and menu two of the spotlights surround.

import { useCallback, useEffect, useLayoutEffect, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { useTranslator } from '../../shell/i18n';

export const WALKTHROUGH_SEEN_KEY = 'vora_walkthrough_seen';
export const SAFE_AREA_TOP = 'env(safe-area-inset-top)';
const SAFE_AREA_BOTTOM = 'env(safe-area-inset-bottom)';

export type SpotlightDef =
  | { kind: 'circle'; cx: string; cy: string; r: number }
  | {
      kind: 'pill';
      height: number;
      radius?: number;
      top?: number;
      bottom?: number;
      left?: number | 'center';
      right?: number;
      width?: number;
      /**
       * The element the pill surrounds (a selector). While it is on screen the pill is drawn
       * around its box, wherever the bar, the language or the window put it, and the card of a
       * step whose pill hangs from the top goes just below; the offsets above are the fallback.
       */
      target?: string;
    };

const CONTROL_BAR: SpotlightDef = { kind: 'pill', height: 46, width: 300, left: 'center', bottom: 10, target: '[data-testid=icon-row]' };

export const WALKTHROUGH_SPOTLIGHTS: readonly SpotlightDef[] = [
  { kind: 'circle', cx: '50%', cy: '50%', r: 140 },
  { kind: 'pill', height: 46, width: 240, left: 'center', top: 8, target: '[data-testid=voice-state-pill]' },
  CONTROL_BAR,
  CONTROL_BAR,
  { kind: 'pill', height: 42, width: 180, right: 12, top: 8, target: '[data-testid=nav-menu-button]' },
];

/** Room between a surrounded element and its pill's edge, and between the pill and its card. */
const TARGET_MARGIN = 8;
const CARD_GAP = 12;
const CARD_EDGE = 12;

const CENTRED: CSSProperties = { top: '50%', left: '50%', transform: 'translate(-50%, -50%)' };

export const WALKTHROUGH_CARDS: readonly CSSProperties[] = [
  { top: 'calc(50% + 158px)', left: '50%', transform: 'translateX(-50%)' },
  { top: `calc(${SAFE_AREA_TOP} + 62px)`, left: '50%', transform: 'translateX(-50%)' },
  CENTRED,
  CENTRED,
  { top: `calc(${SAFE_AREA_TOP} + 58px)`, right: 12 },
];

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** True when local storage exists and the seen flag is absent or empty. */
export function walkthroughPending(): boolean {
  const s = storage();
  if (!s) return false;
  try {
    return !s.getItem(WALKTHROUGH_SEEN_KEY);
  } catch {
    return false;
  }
}

export function subscribeWalkthroughStorage(listener: () => void): () => void {
  window.addEventListener('storage', listener);
  return () => window.removeEventListener('storage', listener);
}

/** A field the user types into: text inputs, text areas and editable regions. */
function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(target.type);
}

export function useWalkthroughPending(): boolean {
  return useSyncExternalStore(subscribeWalkthroughStorage, walkthroughPending, () => false);
}

/**
 * The box of the element a spotlight surrounds, followed as it moves or resizes: undefined until
 * the element was looked for (so that no spotlight is drawn at a stale place and then slides
 * over), null when it is not on screen.
 */
function useTargetBox(selector: string | undefined): DOMRect | null | undefined {
  const [measured, setMeasured] = useState<{ selector: string | undefined; box: DOMRect | null }>({ selector: undefined, box: null });
  useLayoutEffect(() => {
    const element = selector ? document.querySelector(selector) : null;
    if (!element) {
      setMeasured({ selector, box: null });
      return;
    }
    const measure = () => {
      const r = element.getBoundingClientRect();
      setMeasured({ selector, box: r.width > 0 && r.height > 0 ? r : null });
    };
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(element);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [selector]);
  return measured.selector === selector ? measured.box : undefined;
}

/** A card below a surrounded element, centred on it as far as the window allows. */
function cardBelow(box: DOMRect): CSSProperties {
  const width = Math.min(420, window.innerWidth - 32);
  const centred = box.left + box.width / 2 - width / 2;
  return {
    top: box.bottom + TARGET_MARGIN + CARD_GAP,
    left: Math.max(CARD_EDGE, Math.min(centred, window.innerWidth - width - CARD_EDGE)),
  };
}

/**
 * Where a card that belongs to no element goes when `avoid` is on screen (the microphone
 * screen in the middle of the page): the card below the body's circle and a centred card go
 * just above `avoid`, so that neither covers the text field below it that the screen points to.
 */
function cardAvoiding(card: CSSProperties, avoid: DOMRect): CSSProperties {
  if (card === CENTRED || card === WALKTHROUGH_CARDS[0]) return { bottom: window.innerHeight - avoid.top + CARD_GAP, left: '50%', transform: 'translateX(-50%)' };
  return card;
}

function spotlightStyle(def: SpotlightDef, box: DOMRect | null): CSSProperties {
  const shadow = '0 0 0 100vmax rgba(0, 0, 0, 0.45)';
  if (def.kind === 'pill' && box) {
    const height = box.height + 2 * TARGET_MARGIN;
    return {
      left: box.left - TARGET_MARGIN,
      top: box.top - TARGET_MARGIN,
      width: box.width + 2 * TARGET_MARGIN,
      height,
      borderRadius: def.radius ?? height / 2,
      boxShadow: shadow,
      border: '1px solid rgba(255, 255, 255, 0.10)',
    };
  }
  if (def.kind === 'circle') {
    return {
      left: `calc(${def.cx} - ${def.r}px)`,
      top: `calc(${def.cy} - ${def.r}px)`,
      width: 2 * def.r,
      height: 2 * def.r,
      borderRadius: '50%',
      boxShadow: shadow,
      border: '1px solid rgba(255, 255, 255, 0.12)',
    };
  }
  const style: CSSProperties = {
    height: def.height,
    borderRadius: def.radius ?? def.height / 2,
    boxShadow: shadow,
    border: '1px solid rgba(255, 255, 255, 0.10)',
  };
  if (def.top !== undefined) style.top = `calc(${SAFE_AREA_TOP} + ${def.top}px)`;
  if (def.bottom !== undefined) style.bottom = `calc(${SAFE_AREA_BOTTOM} + ${def.bottom}px)`;
  if (def.width !== undefined) style.width = def.width;
  if (def.left === 'center') {
    style.left = '50%';
    style.transform = 'translateX(-50%)';
  } else if (def.left !== undefined) {
    style.left = def.left;
  }
  if (def.right !== undefined) style.right = def.right;
  return style;
}

/** One step's spotlight; `box` is the measured box of the element it surrounds, when there is one. */
export function WalkthroughSpotlight({ def, step, box = null }: { def: SpotlightDef; step: number; box?: DOMRect | null }) {
  return (
    <div
      key={step}
      data-testid="walkthrough-spotlight"
      data-step={step}
      className="pointer-events-none fixed z-[60] transition-all duration-300"
      style={spotlightStyle(def, box)}
    />
  );
}

const STEPS = 5;

/** `avoid`: the selector of an element in the middle of the page that no card may cover. */
export function Walkthrough({ onDone, avoid }: { onDone: () => void; avoid?: string }) {
  const t = useTranslator('walkthrough');
  const [step, setStep] = useState(0);
  const last = step === STEPS - 1;

  const finish = useCallback(() => {
    try {
      storage()?.setItem(WALKTHROUGH_SEEN_KEY, '1');
    } catch {
      // without storage the tour simply shows again next time
    }
    window.dispatchEvent(new StorageEvent('storage', { key: WALKTHROUGH_SEEN_KEY, newValue: '1' }));
    onDone();
  }, [onDone]);

  const next = useCallback(() => {
    if (last) finish();
    else setStep((s) => Math.min(s + 1, STEPS - 1));
  }, [last, finish]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // Space and Enter typed into a field are the field's (a word's space, a sent message).
      if (e.key !== 'Escape' && isTextEntry(e.target)) return;
      if (e.code === 'Space' || e.key === 'Enter') {
        e.preventDefault();
        next();
      } else if (e.key === 'Escape') {
        finish();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [next, finish]);

  const n = step + 1;
  const def = WALKTHROUGH_SPOTLIGHTS[step]!;
  const box = useTargetBox(def.kind === 'pill' ? def.target : undefined);
  const avoidBox = useTargetBox(avoid);
  const card =
    box && def.kind === 'pill' && def.top !== undefined
      ? cardBelow(box)
      : avoidBox
        ? cardAvoiding(WALKTHROUGH_CARDS[step]!, avoidBox)
        : WALKTHROUGH_CARDS[step];
  return (
    <div data-testid="walkthrough" data-step={n} className="pointer-events-none fixed inset-0 z-[60]">
      {box !== undefined && <WalkthroughSpotlight key={step} def={def} step={step} box={box} />}
      <div
        role="dialog"
        aria-label={t(`step${n}Title`)}
        data-talk-control
        className="pointer-events-auto fixed z-[61] rounded-2xl border border-white/10 bg-neutral-950/95 p-5 text-white shadow-2xl"
        style={{ width: 'min(420px, calc(100vw - 32px))', ...card }}
        onClick={(e) => e.stopPropagation()}
      >
        <h2 className="text-base font-semibold">{t(`step${n}Title`)}</h2>
        <div className="mt-2 flex gap-1.5" aria-hidden="true">
          {Array.from({ length: STEPS }, (_, i) => (
            <span
              key={i}
              data-current={i === step ? 'true' : undefined}
              className={`h-1.5 rounded-full transition-all ${i === step ? 'w-5 bg-white' : 'w-1.5 bg-white/30'}`}
            />
          ))}
        </div>
        <p className="mt-3 text-sm leading-relaxed text-white/75">{t(`step${n}Body`)}</p>
        <div className="mt-4 flex items-center justify-end gap-2">
          {!last && (
            <button type="button" onClick={finish} className="rounded-full px-3 py-1.5 text-sm text-white/60 hover:text-white">
              {t('skip')}
            </button>
          )}
          <button type="button" onClick={next} className="rounded-full bg-white px-4 py-1.5 text-sm font-medium text-black">
            {last ? t('go') : t('next')}
          </button>
        </div>
      </div>
    </div>
  );
}
