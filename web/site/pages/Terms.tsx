import { useTranslator } from '../../shell/i18n';
import { SUPPORT_EMAIL } from '../config';
import { LegalFrame, LegalSection } from './LegalFrame';
import { PageHead } from './PageHead';
import { mailTag } from './richTags';

const PLAIN_SECTIONS = ['s1', 's2', 's4', 's5', 's6'] as const;

/** The terms of service at "/legal/terms". */
export default function Terms() {
  const t = useTranslator('legal');
  return (
    <LegalFrame page="terms" back={t('back')} title={t('terms.title')} lastUpdated={t('terms.lastUpdated')}>
      <PageHead title={t('terms.metaTitle')} description={t('terms.metaDesc')} path="/legal/terms" ogTitle={t('terms.ogTitle')} />
      {PLAIN_SECTIONS.map((s) => (
        <LegalSection key={s} title={t(`terms.${s}Title`)}>
          <p>{t(`terms.${s}Body`)}</p>
        </LegalSection>
      ))}
      <LegalSection title={t('terms.s7Title')}>
        <p>{t.rich('terms.s7Body', { email: mailTag(SUPPORT_EMAIL) })}</p>
      </LegalSection>
    </LegalFrame>
  );
}
