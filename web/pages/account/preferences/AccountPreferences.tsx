// The lower sections of the account page: Language, Appearance, Privacy, Data Access (inside the
// desktop program only) and Sync with its Sync Now button.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { getAccessToken } from '../../../shell/api';
import { invoke, isShell } from '../../../shell/bridge';
import { applyLocaleToDocument, useTranslator } from '../../../shell/i18n';
import { countExchanges } from '../../../memory/exchanges';
import { listEntities, listRelationships } from '../../../memory/graph';
import { getDataAccess, getMeta, setDataAccess, setMeta, type DataAccess, type DataAccessName } from '../../../memory/store';
import { SYNC_CONVERSATIONS_KEY, SYNC_MEMORY_KEY, syncNow, unreadableSetAside } from '../../../memory/sync';
import { reloadPage } from './reload';
import {
  ANALYTICS_KEY,
  formatSyncTime,
  HEALTH_TYPES,
  isAppleMobileAgent,
  isGranted,
  LANGUAGE_OPTIONS,
  REDUCE_MOTION_CLASS,
  REDUCE_MOTION_KEY,
  storedLocale,
  THEME_KEY,
} from './settings';
import { Toggle } from '../Toggle';

type SyncState = 'idle' | 'syncing' | 'success' | 'error';
interface SyncStats {
  turns: number;
  entities: number;
  relationships: number;
}

const SYNC_SETTLE_MS = 3_000;
const ALL_ON: DataAccess = { calendar: true, reminders: true, email: true, clipboard: true, screen: true };

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // the switch shows the choice for this visit
  }
}

async function readStats(): Promise<SyncStats> {
  const [turns, entities, relationships] = await Promise.all([countExchanges(), listEntities(), listRelationships()]);
  return { turns, entities: entities.length, relationships: relationships.length };
}

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="border-t border-white/[0.06] py-8" aria-label={title}>
      <div className="mb-4 flex items-baseline justify-between gap-4">
        <h2 className="text-xs uppercase tracking-widest text-zinc-500">{title}</h2>
        {aside}
      </div>
      {children}
    </section>
  );
}

function Row({ label, description, children, note }: { label: string; description: string; children: ReactNode; note?: string }) {
  return (
    <div className="flex items-center justify-between gap-6 py-3">
      <div className="min-w-0">
        <p className="text-sm text-white">{label}</p>
        <p className="text-xs text-zinc-500">{description}</p>
        {note ? (
          <p role="alert" className="mt-1 text-xs text-red-400">
            {note}
          </p>
        ) : null}
      </div>
      {children}
    </div>
  );
}

export function AccountPreferences() {
  const t = useTranslator('account');
  const [inHost, setInHost] = useState(false);
  const [access, setAccess] = useState<DataAccess>(ALL_ON);
  const [health, setHealth] = useState(false);
  const [healthError, setHealthError] = useState('');
  const [contacts, setContacts] = useState(false);
  const [lastSync, setLastSync] = useState('');
  // This device's exchanges the upload could not read (so did not send): the sync line says the
  // sync failed until none is left.
  const [unreadable, setUnreadable] = useState(0);
  const [stats, setStats] = useState<SyncStats | null>(null);
  const [syncState, setSyncState] = useState<SyncState>('idle');
  const [theme, setTheme] = useState(() => read(THEME_KEY) === 'system');
  const [reduceMotion, setReduceMotion] = useState(() => read(REDUCE_MOTION_KEY) === 'true');
  const [analytics, setAnalytics] = useState(() => (read(ANALYTICS_KEY) ?? 'true') === 'true');
  const [syncMemory, setSyncMemory] = useState(() => read(SYNC_MEMORY_KEY) !== 'false');
  const [syncConversations, setSyncConversations] = useState(() => read(SYNC_CONVERSATIONS_KEY) === 'true');
  const live = useRef(true);
  const syncing = useRef(false);

  useEffect(() => {
    live.current = true;
    const host = isShell();
    setInHost(host);
    if (host) {
      getDataAccess()
        .then((value) => live.current && setAccess(value))
        .catch(() => undefined);
    }
    getMeta('health_enabled')
      .then((v) => live.current && setHealth(v === '1'))
      .catch(() => undefined);
    getMeta('contacts_enabled')
      .then((v) => live.current && setContacts(v === '1'))
      .catch(() => undefined);
    getMeta('last_sync_at')
      .then((v) => live.current && v && setLastSync(v))
      .catch(() => undefined);
    readStats()
      .then((s) => live.current && setStats(s))
      .catch(() => undefined);
    const token = getAccessToken();
    if (token) void unreadableSetAside(token).then((n) => live.current && setUnreadable(n));
    return () => {
      live.current = false;
    };
  }, []);

  const chooseLanguage = (code: string) => {
    write('vora_locale', code);
    applyLocaleToDocument(code);
    reloadPage();
  };

  const switchAccess = (name: DataAccessName, on: boolean) => {
    setAccess((current) => ({ ...current, [name]: on }));
    setDataAccess(name, on).catch(() => undefined);
  };

  const switchHealth = async (on: boolean) => {
    setHealthError('');
    if (!on) {
      setHealth(false);
      await setMeta('health_enabled', '0').catch(() => undefined);
      return;
    }
    try {
      const granted = isGranted(await invoke('plugin:healthkit|request_health_authorization', { types: [...HEALTH_TYPES] }));
      setHealth(granted);
      if (!granted) setHealthError(t('healthUnavailable'));
      await setMeta('health_enabled', granted ? '1' : '0').catch(() => undefined);
    } catch (error) {
      setHealth(false);
      setHealthError(typeof error === 'string' ? error : error instanceof Error && error.message ? error.message : t('healthEnableFailed'));
    }
  };

  const switchContacts = async (on: boolean) => {
    if (!on) {
      setContacts(false);
      await setMeta('contacts_enabled', '0').catch(() => undefined);
      return;
    }
    try {
      const granted = (await invoke('plugin:contacts|request_contacts_permission').catch(() => false)) === true;
      setContacts(granted);
      await setMeta('contacts_enabled', granted ? '1' : '0').catch(() => undefined);
    } catch {
      setContacts(false);
    }
  };

  const runSync = async () => {
    const token = getAccessToken();
    if (!token || syncing.current) return;
    syncing.current = true;
    setSyncState('syncing');
    let state: SyncState = 'error';
    try {
      const result = await syncNow(token);
      if (live.current) setUnreadable(result.unreadable);
      if (result.ok) {
        const at = new Date().toISOString();
        if (live.current) setLastSync(at);
        await setMeta('last_sync_at', at).catch(() => undefined);
        state = 'success';
      }
      const fresh = await readStats().catch(() => ({ turns: 0, entities: 0, relationships: 0 }));
      if (live.current) setStats(fresh);
    } catch {
      state = 'error';
    }
    syncing.current = false;
    if (!live.current) return;
    setSyncState(state);
    setTimeout(() => {
      if (live.current) setSyncState('idle');
    }, SYNC_SETTLE_MS);
  };

  const apple = inHost && isAppleMobileAgent(typeof navigator === 'undefined' ? '' : navigator.userAgent);
  const locale = storedLocale();
  const accessRows: Array<[DataAccessName, string, string]> = apple
    ? [['clipboard', 'clipboard', 'clipboardDesc']]
    : [
        ['calendar', 'calendar', 'calendarDesc'],
        ['reminders', 'reminders', 'remindersDesc'],
        ['email', 'mail', 'mailDesc'],
        ['clipboard', 'clipboard', 'clipboardDesc'],
        ['screen', 'screenContext', 'screenContextDesc'],
      ];
  const buttonText = { idle: t('syncNow'), syncing: t('syncing'), success: t('synced'), error: t('syncFailed') }[syncState];

  return (
    <div data-testid="account-preferences">
      <Section title={t('language')}>
        <p className="mb-3 text-xs text-zinc-500">{t('languageDesc')}</p>
        <select
          aria-label={t('language')}
          value={LANGUAGE_OPTIONS.some((o) => o.code === locale) ? locale : 'en'}
          onChange={(e) => chooseLanguage(e.target.value)}
          className="rounded-lg bg-zinc-900 px-3 py-2 text-sm text-white outline-none"
        >
          {LANGUAGE_OPTIONS.map((option) => (
            <option key={option.code} value={option.code}>
              {option.label}
            </option>
          ))}
        </select>
      </Section>

      <Section title={t('appearance')}>
        <Row label={t('systemTheme')} description={t('systemThemeDesc')}>
          <Toggle
            label={t('systemTheme')}
            checked={theme}
            onChange={(on) => {
              setTheme(on);
              write(THEME_KEY, on ? 'system' : 'dark');
            }}
          />
        </Row>
        <Row label={t('reduceMotion')} description={t('reduceMotionDesc')}>
          <Toggle
            label={t('reduceMotion')}
            checked={reduceMotion}
            onChange={(on) => {
              setReduceMotion(on);
              write(REDUCE_MOTION_KEY, on ? 'true' : 'false');
              document.documentElement.classList.toggle(REDUCE_MOTION_CLASS, on);
            }}
          />
        </Row>
      </Section>

      <Section title={t('privacy')}>
        <Row label={t('shareUsage')} description={t('shareUsageDesc')}>
          <Toggle
            label={t('shareUsage')}
            checked={analytics}
            onChange={(on) => {
              setAnalytics(on);
              write(ANALYTICS_KEY, on ? 'true' : 'false');
            }}
          />
        </Row>
        <p className="text-xs text-zinc-600">{t('conversationsPrivate')}</p>
      </Section>

      {inHost && (
        <Section title={t('dataAccess')}>
          <p className="mb-2 text-xs text-zinc-500">{t('dataAccessDesc')}</p>
          {apple && (
            <>
              <Row label={t('appleHealth')} description={t('appleHealthDesc')} note={healthError || undefined}>
                <Toggle label={t('appleHealth')} checked={health} onChange={(on) => void switchHealth(on)} />
              </Row>
              <Row label={t('contacts')} description={t('contactsDesc')}>
                <Toggle label={t('contacts')} checked={contacts} onChange={(on) => void switchContacts(on)} />
              </Row>
            </>
          )}
          {accessRows.map(([name, label, description]) => (
            <Row key={name} label={t(label)} description={t(description)}>
              <Toggle label={t(label)} checked={access[name]} onChange={(on) => switchAccess(name, on)} />
            </Row>
          ))}
        </Section>
      )}

      <Section
        title={t('sync')}
        aside={
          unreadable > 0 ? (
            <span role="status" className="text-xs text-red-400">
              {t('syncUnreadable', { count: unreadable })}
            </span>
          ) : lastSync ? (
            <span className="text-xs text-zinc-500">{t('lastSynced', { date: formatSyncTime(lastSync, locale) })}</span>
          ) : null
        }
      >
        <p className="mb-2 text-xs text-zinc-500">{t('syncDesc')}</p>
        {stats && (
          <p className="mb-2 text-xs text-zinc-400" data-testid="sync-stats">
            {[
              t('entitiesCount', { count: stats.entities }),
              t('connectionsCount', { count: stats.relationships }),
              t('conversationsCount', { count: stats.turns }),
            ].join(' · ')}
          </p>
        )}
        <Row label={t('memoryGraphProfile')} description={t('memoryGraphProfileDesc')}>
          <Toggle
            label={t('memoryGraphProfile')}
            checked={syncMemory}
            onChange={(on) => {
              setSyncMemory(on);
              write(SYNC_MEMORY_KEY, on ? 'true' : 'false');
            }}
          />
        </Row>
        <Row label={t('conversationHistory')} description={t('conversationHistoryDesc')}>
          <Toggle
            label={t('conversationHistory')}
            checked={syncConversations}
            onChange={(on) => {
              setSyncConversations(on);
              write(SYNC_CONVERSATIONS_KEY, on ? 'true' : 'false');
            }}
          />
        </Row>
        <button
          type="button"
          disabled={syncState === 'syncing' || (!syncMemory && !syncConversations)}
          onClick={() => void runSync()}
          className={`mt-4 rounded-full px-5 py-2.5 text-xs font-medium disabled:opacity-40 ${
            syncState === 'error' ? 'bg-red-500/20 text-red-300' : 'bg-white text-black hover:bg-zinc-100'
          }`}
        >
          {buttonText}
        </button>
      </Section>
    </div>
  );
}

export default AccountPreferences;
