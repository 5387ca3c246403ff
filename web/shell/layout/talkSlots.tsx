// Seams for the voice companion's pieces the shell frame holds: the voice-state provider and the
// pill in the navigation bar come from the talk modules with the entry; the talk page itself is
// a chunk of its own, loaded when the root layout first mounts it.

import { lazy } from 'react';

export { VoiceStateProvider, VoiceStatePill, useVoiceState, type VoiceState, type VoiceStateValue as VoiceStateApi } from '../../talk/voice';
export type { TalkPageProps } from '../../talk/page';

/** The talk page's module; the desktop program asks for it as soon as the entry runs. */
export const loadTalkPage = () => import('../../talk/page');

export const TalkPage = lazy(() => loadTalkPage().then((module) => ({ default: module.TalkPage })));
