// Whether the signed-in user has finished onboarding. Kept beside the token functions: the
// sign-in flow and the root layout load it with them.

import { useEffect, useState } from 'react';
import { isShell } from '../bridge';
import { authFetch } from './client';
import { announceStorage, localStore, readLocalStorage } from './storage';
import { getAccessToken } from './tokens';

export const ONBOARDING_DONE_KEY = 'vora_onboarding_done';

function markLocalDone(): void {
  try {
    localStore()?.setItem(ONBOARDING_DONE_KEY, '1');
  } catch {
    return;
  }
  announceStorage();
}

type Metadata = typeof import('../../memory/store/metadata');

async function metadata(): Promise<Metadata | null> {
  try {
    return await import('../../memory/store/metadata');
  } catch {
    return null;
  }
}

/**
 * True when local storage says onboarding is done. Inside the host the flag is reconciled with
 * the metadata store; while not done and signed in, the account record is asked once, and an
 * account that already has a name counts as onboarded. Later "storage" events are not followed.
 */
export function useOnboardingDone(): boolean {
  const [done, setDone] = useState(() => readLocalStorage(ONBOARDING_DONE_KEY) === '1');

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        if (isShell()) {
          const meta = await metadata();
          if (readLocalStorage(ONBOARDING_DONE_KEY) === '1') {
            await meta?.setMeta('onboarding_done', '1');
            return;
          }
          if ((await meta?.getMeta('onboarding_done')) === '1') {
            markLocalDone();
            if (live) setDone(true);
            return;
          }
        }
        if (readLocalStorage(ONBOARDING_DONE_KEY) === '1' || !getAccessToken()) return;
        const res = await authFetch('/api/user/me');
        if (!res.ok) return;
        const user = (await res.json()) as { has_name?: unknown; first_name?: unknown; user_region?: unknown };
        if (user.has_name !== true) return;
        markLocalDone();
        if (live) setDone(true);
        const meta = await metadata();
        await meta?.setMeta('onboarding_done', '1');
        if (typeof user.first_name === 'string' && user.first_name.trim()) await meta?.setUserName(user.first_name, getAccessToken());
        if (typeof user.user_region === 'string') {
          await meta?.setMeta('civic_location', JSON.stringify({ country: user.user_region }));
        }
      } catch {
        // onboarding state stays as it was
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  return done;
}
