// What the profile page shows, read once when it opens: the identity, the four lists, the
// learned facts, the dismissed suggestions and the referral link. A record that cannot be read
// is marked unreadable (and left as stored).

import { useEffect, useRef, useState } from 'react';
import { authFetch, getAccessToken } from '../../../shell/api';
import { getProfile, readProfileText } from '../../../memory/profile';
import { getMeta, getUserName } from '../../../memory/store';
import {
  LIST_KEYS,
  readCareer,
  readEducation,
  readHealthGoals,
  readIdentity,
  readSkills,
  type CareerGoal,
  type EducationEntry,
  type HealthGoal,
  type LearnedFacts,
  type ListName,
  type ProfileIdentity,
  type SkillEntry,
} from './model';
import { EMPTY_IDENTITY } from './IdentitySection';

export type Lists = { education: EducationEntry[]; skills: SkillEntry[]; health: HealthGoal[]; career: CareerGoal[] };
export type Unreadable = 'identity' | ListName;

async function readList<T>(key: string, parse: (value: unknown) => T[]): Promise<{ ok: true; list: T[] } | { ok: false }> {
  const read = await readProfileText(key);
  if (read.state === 'absent') return { ok: true, list: [] };
  if (read.state === 'failed') return { ok: false };
  try {
    return { ok: true, list: parse(JSON.parse(read.text)) };
  } catch {
    return { ok: false };
  }
}

/** The name given at setup or sign-up, when the signed-in account is the one that gave it. */
async function setupName(): Promise<string> {
  try {
    return await getUserName(getAccessToken());
  } catch {
    return '';
  }
}

/** `setIdentityForm` (a state setter) receives the stored identity once it is read. */
export function useStoredProfile(setIdentityForm: (identity: ProfileIdentity) => void) {
  const [identity, setIdentity] = useState<ProfileIdentity>(EMPTY_IDENTITY);
  const [loaded, setLoaded] = useState(false);
  const [lists, setLists] = useState<Lists>({ education: [], skills: [], health: [], career: [] });
  const [unreadable, setUnreadable] = useState<ReadonlySet<Unreadable>>(new Set());
  // Lists are edited only once read, so an edit can never be replaced by the opening read.
  const [listsLoaded, setListsLoaded] = useState(false);
  const [facts, setFacts] = useState<LearnedFacts>({});
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  const [dismissedReadable, setDismissedReadable] = useState(true);
  const [shareUrl, setShareUrl] = useState('');
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    void (async () => {
      const read = await readProfileText('profile_identity');
      let failed = read.state === 'failed';
      let value: ProfileIdentity = EMPTY_IDENTITY;
      if (read.state === 'ok') {
        try {
          value = readIdentity(JSON.parse(read.text));
        } catch {
          failed = true;
        }
      }
      if (!failed) {
        // The name given at setup (or at sign-up) stands in until the profile has a name of its
        // own; it is written into the identity only when the user saves it.
        if (!value.name) value = { ...value, name: await setupName() };
        if (live.current) {
          setIdentity(value);
          setIdentityForm(value);
        }
      }
      if (!live.current) return;
      if (failed) setUnreadable((s) => new Set([...s, 'identity']));
      setLoaded(true);
    })();
    void (async () => {
      const [education, skills, health, career] = await Promise.all([
        readList(LIST_KEYS.education, readEducation),
        readList(LIST_KEYS.skills, readSkills),
        readList(LIST_KEYS.health, readHealthGoals),
        readList(LIST_KEYS.career, readCareer),
      ]);
      if (!live.current) return;
      setLists({
        education: education.ok ? education.list : [],
        skills: skills.ok ? skills.list : [],
        health: health.ok ? health.list : [],
        career: career.ok ? career.list : [],
      });
      const bad: Unreadable[] = [];
      if (!education.ok) bad.push('education');
      if (!skills.ok) bad.push('skills');
      if (!health.ok) bad.push('health');
      if (!career.ok) bad.push('career');
      if (bad.length > 0) setUnreadable((s) => new Set([...s, ...bad]));
      setListsLoaded(true);
    })();
    getProfile()
      .then((value) => live.current && setFacts(value))
      .catch(() => undefined);
    void (async () => {
      try {
        const raw = await getMeta('profile_dismissed_suggestions');
        if (!raw) return;
        const parsed: unknown = JSON.parse(raw);
        if (!Array.isArray(parsed)) throw new TypeError('not a list');
        if (live.current) setDismissed(new Set(parsed.filter((x): x is string => typeof x === 'string')));
      } catch {
        if (live.current) setDismissedReadable(false);
      }
    })();
    if (getAccessToken()) {
      void (async () => {
        try {
          const res = await authFetch('/api/referral');
          if (!res.ok) return;
          const answer = (await res.json()) as { url?: unknown };
          if (live.current && typeof answer.url === 'string' && answer.url) setShareUrl(answer.url);
        } catch {
          // no share link
        }
      })();
    }
    return () => {
      live.current = false;
    };
  }, [setIdentityForm]);

  return { identity, setIdentity, loaded, lists, setLists, unreadable, listsLoaded, facts, dismissed, setDismissed, dismissedReadable, shareUrl, live };
}
