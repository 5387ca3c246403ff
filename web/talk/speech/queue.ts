// The speech of one reply turn: the streamed text is cut into pieces, each piece's synthesis
// starts as soon as it is cut, and the pieces play strictly one after another. Interrupting
// silences the playing clip and drops everything still queued, late synthesis answers included.

import { invoke } from '../../shell/bridge';
import { currentAudioEngine, type AudioEngine, type VolumeHolder } from './AudioEngine';
import { speakableCut } from './cut';
import { fetchSpeech as defaultFetchSpeech } from './fetchSpeech';
import { speechModeForPage, type SpeechMode } from './mode';

export type TurnGeneration = number | string;

export interface SpeechTurnOptions {
  generation: TurnGeneration;
  volumeRef?: VolumeHolder;
  onAmplitude?: (level: number) => void;
  /** The first piece starts playing (or is handed to the host's speech). */
  onSpeakingStarted?: (generation: TurnGeneration) => void;
  /** Every piece has finished, or the turn was interrupted. Called once. */
  onSpeakingEnded?: (generation: TurnGeneration, outcome: { interrupted: boolean }) => void;
  /** The browser's language unless given; "en-US" when it has none. */
  languageTag?: string;
  /** The page's mode unless given. */
  mode?: SpeechMode | Promise<SpeechMode>;
  fetchSpeech?: (text: string, languageTag: string, signal?: AbortSignal) => Promise<Uint8Array | null>;
  /** The page's engine unless given. */
  engine?: () => AudioEngine | null;
}

function browserLanguage(): string {
  return (typeof navigator !== 'undefined' && navigator.language) || 'en-US';
}

export class SpeechTurn {
  readonly generation: TurnGeneration;
  /** Resolves once every piece has played, failed or been skipped, or at an interruption. */
  readonly finished: Promise<void>;
  private readonly controller = new AbortController();
  private readonly options: SpeechTurnOptions;
  private readonly mode: Promise<SpeechMode>;
  private readonly languageTag: string;
  private unspoken = '';
  private firstPiece = true;
  private ended = false;
  private chain: Promise<void> = Promise.resolve();
  private startedReported = false;
  private endedReported = false;
  private resolveFinished!: () => void;

  constructor(options: SpeechTurnOptions) {
    this.options = options;
    this.generation = options.generation;
    this.mode = Promise.resolve(options.mode ?? speechModeForPage());
    this.languageTag = options.languageTag ?? browserLanguage();
    this.finished = new Promise<void>((resolve) => (this.resolveFinished = resolve));
  }

  get signal(): AbortSignal {
    return this.controller.signal;
  }

  get interrupted(): boolean {
    return this.controller.signal.aborted;
  }

  /** The text received but not yet handed to speech. */
  get pending(): string {
    return this.unspoken;
  }

  /** Appends a reply delta (control tags already removed) and cuts at most one piece. */
  push(delta: string): void {
    if (this.ended || this.interrupted) return;
    this.unspoken += delta;
    const cut = speakableCut(this.unspoken, this.firstPiece);
    if (cut <= 0) return;
    const piece = this.unspoken.slice(0, cut);
    this.unspoken = this.unspoken.slice(cut);
    this.firstPiece = false;
    this.enqueueSpeech(piece);
  }

  /** The stream ended without an interruption: the remainder is spoken whole, then the turn drains. */
  end(): void {
    if (this.ended) return;
    this.ended = true;
    if (!this.interrupted) {
      const rest = this.unspoken;
      this.unspoken = '';
      this.enqueueSpeech(rest);
    }
    this.chain = this.chain.then(() => this.report(this.interrupted));
  }

  /** Silences the playing clip at once and drops every queued piece. */
  interrupt(): void {
    if (this.interrupted) return;
    this.controller.abort();
    this.unspoken = '';
    this.report(true);
  }

  // The names the turn controller calls these by.
  flush(): void {
    this.end();
  }

  drained(): Promise<void> {
    return this.finished;
  }

  abort(): void {
    this.interrupt();
  }

  /** Appends one piece to the chain; its synthesis starts now, its playback after the pieces before it. */
  enqueueSpeech(text: string): void {
    const piece = text.trim();
    if (!piece || this.interrupted) return;
    const signal = this.controller.signal;
    const fetchSpeech = this.options.fetchSpeech ?? defaultFetchSpeech;
    const bytes = this.mode.then((mode) =>
      mode === 'web' && !signal.aborted ? fetchSpeech(piece, this.languageTag, signal).catch(() => null) : null,
    );
    this.chain = this.chain.then(async () => {
      if (signal.aborted) return;
      if ((await this.mode) === 'native') {
        this.markStarted();
        await invoke('speak_text', { text: piece }).catch(() => {});
        return;
      }
      const audio = await bytes;
      if (!audio || signal.aborted) return;
      const engine = (this.options.engine ?? currentAudioEngine)();
      if (!engine) return;
      this.markStarted();
      await engine.playBytes(audio, {
        signal,
        onAmplitude: this.options.onAmplitude,
        volumeRef: this.options.volumeRef,
      });
    });
    // A step never breaks the chain.
    this.chain = this.chain.catch(() => {});
  }

  private markStarted(): void {
    if (this.startedReported || this.interrupted) return;
    this.startedReported = true;
    this.options.onSpeakingStarted?.(this.generation);
  }

  private report(interrupted: boolean): void {
    if (this.endedReported) return;
    this.endedReported = true;
    if (interrupted) this.options.onAmplitude?.(0);
    this.options.onSpeakingEnded?.(this.generation, { interrupted });
    this.resolveFinished();
  }
}

let current: SpeechTurn | null = null;

/** Starts the speech of a new turn; the previous turn's speech is interrupted first. */
export function beginSpeechTurn(options: SpeechTurnOptions): SpeechTurn {
  current?.interrupt();
  current = new SpeechTurn(options);
  return current;
}

/** What the turn controller needs: a fresh speech queue per turn generation. */
export interface SpeechPort {
  beginTurn(generation: number): SpeechTurn;
}

/** A speech port whose turns share the page's settings (volume, amplitude, callbacks). */
export function createSpeechPort(options: Omit<SpeechTurnOptions, 'generation'> = {}): SpeechPort {
  return { beginTurn: (generation) => beginSpeechTurn({ ...options, generation }) };
}

/** The live turn's speech, or null. */
export function currentSpeechTurn(): SpeechTurn | null {
  return current;
}

/** Interrupts the live turn's speech (nothing when none). */
export function interruptCurrentSpeech(): void {
  current?.interrupt();
}
