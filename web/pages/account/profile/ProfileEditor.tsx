// The profile page: identity, education, skills (with the skill wheel and its card), health
// goals and career, suggestions from what the companion learned, and the share QR. Everything is
// kept in the metadata store; the context sync carries it between devices.
//
// A record that cannot be read is left as stored: its section says so and offers no edits, and
// saving the other lists never writes over it.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslator } from '../../../shell/i18n';
import { writeProfileText } from '../../../memory/profile';
import { setMeta } from '../../../memory/store';
import { scheduleSyncContextPush } from '../../../memory/sync';
import { CareerSection, EducationSection, EMPTY_CAREER, EMPTY_EDU, EMPTY_HEALTH, HealthSection } from './EntrySections';
import { IdentitySection, useIdentityForm } from './IdentitySection';
import { LIST_KEYS, profileSuggestions, type ListName, type ProfileIdentity, type ProfileSuggestion } from './model';
import { ProfileQrModal } from './ProfileQrModal';
import { useSkillDialog } from './SkillDialog';
import { SkillsSection } from './SkillsSection';
import { SuggestionsPanel } from './SuggestionsPanel';
import { useEntryDialog } from './useEntryDialog';
import { useStoredProfile, type Lists, type Unreadable } from './useStoredProfile';

export { initials, newLocalId, titleCase } from './model';

const SAVED_MS = 2_500;

/** "Saved" for a moment after each save. */
function useSavedFlash() {
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const flash = () => {
    setSaved(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setSaved(false), SAVED_MS);
  };
  return { saved, flash };
}

export function ProfileEditor() {
  const t = useTranslator('profile');
  const identityForm = useIdentityForm();
  const stored = useStoredProfile(identityForm.setForm);
  const { identity, lists, unreadable, dismissed, live } = stored;
  const [saving, setSaving] = useState(false);
  const [qrOpen, setQrOpen] = useState(false);
  const savedFlash = useSavedFlash();
  const education = useEntryDialog(EMPTY_EDU);
  const health = useEntryDialog(EMPTY_HEALTH);
  const career = useEntryDialog(EMPTY_CAREER);
  const skill = useSkillDialog();

  const saveLists = async (next: Lists) => {
    stored.setLists(next);
    setSaving(true);
    try {
      const names = (Object.keys(LIST_KEYS) as ListName[]).filter((name) => !unreadable.has(name));
      await Promise.all(names.map((name) => writeProfileText(LIST_KEYS[name], JSON.stringify(next[name]))));
      if (!live.current) return;
      setSaving(false);
      savedFlash.flash();
      void scheduleSyncContextPush().catch(() => undefined);
    } catch {
      if (live.current) setSaving(false);
    }
  };
  const saveList =
    <N extends ListName>(name: N) =>
    (entries: Lists[N]) =>
      void saveLists({ ...lists, [name]: entries });

  const identitySaved = (next: ProfileIdentity) => {
    stored.setIdentity(next);
    savedFlash.flash();
    void scheduleSyncContextPush().catch(() => undefined);
  };

  const suggestions = useMemo(
    () =>
      profileSuggestions({
        facts: stored.facts,
        identity,
        skills: lists.skills,
        career: lists.career,
        health: lists.health,
        dismissed,
        labels: {
          name: t('suggestionName'),
          location: t('suggestionLocation'),
          bio: t('suggestionBio'),
          skill: t('suggestionSkill'),
          role: t('suggestionCurrentRole'),
          health: t('suggestionHealthGoal'),
        },
      }).filter((s) => !unreadable.has(s.section === 'identity' ? 'identity' : s.section === 'skill' ? 'skills' : s.section)),
    [stored.facts, identity, lists, dismissed, unreadable, t],
  );

  const dismissSuggestion = (id: string) => {
    const next = new Set(dismissed);
    next.add(id);
    stored.setDismissed(next);
    // A stored set that could not be read is not replaced by this visit's dismissals.
    if (stored.dismissedReadable) setMeta('profile_dismissed_suggestions', JSON.stringify([...next])).catch(() => undefined);
  };

  const applySuggestion = (s: ProfileSuggestion) => {
    dismissSuggestion(s.id);
    if (s.section === 'identity') {
      const field = s.id.split(':')[1] as keyof ProfileIdentity;
      identityForm.open({ ...identity, [field]: s.value });
    } else if (s.section === 'skill') {
      skill.suggest(s.value);
    } else if (s.section === 'career') {
      career.setForm((f) => ({ ...f, title: s.value, targetRole: s.value }));
      career.show();
    } else {
      health.setForm((f) => ({ ...f, description: s.value }));
      health.show();
    }
  };

  const canEdit = (name: Unreadable) => (name === 'identity' ? stored.loaded : stored.listsLoaded) && !unreadable.has(name);
  const listProps = <N extends ListName>(name: N) => ({ entries: lists[name], canEdit: canEdit(name), unreadable: unreadable.has(name), onSave: saveList(name) });

  return (
    <div className="mx-auto w-full max-w-2xl px-4 py-10 text-white">
      <header className="mb-8 flex items-center justify-between">
        <h1 className="text-2xl font-light">{t('heading')}</h1>
        <div className="flex items-center gap-3 text-xs">
          {savedFlash.saved && <span className="text-green-400">{t('saved')}</span>}
          {saving && <span className="text-zinc-500">{t('saving')}</span>}
          <button type="button" aria-label={t('shareQrLabel')} onClick={() => setQrOpen(true)} className="rounded-full border border-white/20 px-4 py-1.5 text-zinc-200 hover:bg-white/10">
            {t('share')}
          </button>
        </div>
      </header>

      {stored.listsLoaded && stored.loaded && suggestions.length > 0 && <SuggestionsPanel suggestions={suggestions} onApply={applySuggestion} onDismiss={dismissSuggestion} />}

      <IdentitySection
        identity={identity}
        loaded={stored.loaded}
        canEdit={canEdit('identity')}
        readFailed={unreadable.has('identity')}
        editor={identityForm}
        saving={saving}
        setSaving={setSaving}
        onSaved={identitySaved}
      />
      <EducationSection {...listProps('education')} dialog={education} />
      <SkillsSection {...listProps('skills')} career={lists.career} education={lists.education} facts={stored.facts} dialog={skill} />
      <HealthSection {...listProps('health')} dialog={health} />
      <CareerSection {...listProps('career')} dialog={career} />

      {qrOpen && stored.shareUrl && <ProfileQrModal shareUrl={stored.shareUrl} onClose={() => setQrOpen(false)} />}
    </div>
  );
}

export default ProfileEditor;
