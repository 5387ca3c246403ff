import { useTranslator, type Entry } from '../../shell/i18n';
import { PRIVACY_EMAIL, SUPPORT_EMAIL } from '../config';
import { LegalFrame, LegalSection } from './LegalFrame';
import { PageHead } from './PageHead';
import { accountTag, mailTag, termTag } from './richTags';

const RIGHTS = ['access', 'rectification', 'erasure', 'portability'] as const;
const CALIFORNIA = ['know', 'delete', 'correct', 'optOut', 'nonDiscrimination'] as const;

function textList(entry: Entry | undefined): string[] {
  return Array.isArray(entry) ? entry.filter((x): x is string => typeof x === 'string') : [];
}

function recordList(entry: Entry | undefined): { name: string; desc: string }[] {
  if (!Array.isArray(entry)) return [];
  return (entry as unknown[]).flatMap((item) => {
    if (!item || typeof item !== 'object') return [];
    const { name, desc } = item as Record<string, unknown>;
    return typeof name === 'string' && typeof desc === 'string' ? [{ name, desc }] : [];
  });
}

/** The privacy policy at "/legal/privacy". */
export default function Privacy() {
  const t = useTranslator('legal');
  const p = (key: string) => t(`privacy.${key}`);
  const collect = textList(t.raw('privacy.collect.bullets'));
  const uses = textList(t.raw('privacy.use.bullets'));
  const processors = recordList(t.raw('privacy.subprocessors.items'));
  const support = mailTag(SUPPORT_EMAIL);
  const rich = { term: termTag, account: accountTag };
  return (
    <LegalFrame page="privacy" back={t('back')} title={p('title')} lastUpdated={p('lastUpdated')}>
      <PageHead title={p('metaTitle')} description={p('metaDesc')} path="/legal/privacy" ogTitle={p('ogTitle')} />
      <LegalSection title={p('collect.title')}>
        <p>{p('collect.intro')}</p>
        <ul data-list="collect" className="list-disc space-y-1 ps-5">
          {collect.map((item, i) => (
            <li key={i}>{item}</li>
          ))}
        </ul>
      </LegalSection>
      <LegalSection title={p('use.title')}>
        <p>{p('use.intro')}</p>
        <ul data-list="use" className="list-disc space-y-1 ps-5">
          {uses.map((item, i) => (
            <li key={i}>{item}</li>
          ))}
        </ul>
        <p>{p('use.outro')}</p>
      </LegalSection>
      <LegalSection title={p('storage.title')}>
        <p>{p('storage.p1')}</p>
        <p>{p('storage.p2')}</p>
        <p>{t.rich('privacy.storage.p3', { account: accountTag })}</p>
      </LegalSection>
      <LegalSection title={p('subprocessors.title')}>
        <p>{p('subprocessors.intro')}</p>
        <ul data-list="subprocessors" className="list-disc space-y-1 ps-5">
          {processors.map((item, i) => (
            <li key={i}>
              <span className="text-white/80">{item.name}</span> — {item.desc}
            </li>
          ))}
        </ul>
      </LegalSection>
      <LegalSection title={p('rights.title')}>
        <p>{p('rights.intro')}</p>
        <ul className="list-disc space-y-1 ps-5">
          {RIGHTS.map((key) => (
            <li key={key}>{t.rich(`privacy.rights.${key}`, rich)}</li>
          ))}
        </ul>
        <p>{p('rights.outro')}</p>
      </LegalSection>
      <LegalSection title={p('children.title')}>
        <p>{t.rich('privacy.children.body', { email: support })}</p>
      </LegalSection>
      <LegalSection title={p('retention.title')}>
        <p>{p('retention.body')}</p>
      </LegalSection>
      <LegalSection title={p('california.title')}>
        <p>{p('california.intro')}</p>
        <ul className="list-disc space-y-1 ps-5">
          {CALIFORNIA.map((key) => (
            <li key={key}>{t.rich(`privacy.california.${key}`, rich)}</li>
          ))}
        </ul>
        <p>{t.rich('privacy.california.outro', { email: support })}</p>
      </LegalSection>
      <LegalSection title={p('contact.title')}>
        <p>{t.rich('privacy.contact.body', { email: mailTag(PRIVACY_EMAIL) })}</p>
      </LegalSection>
    </LegalFrame>
  );
}
