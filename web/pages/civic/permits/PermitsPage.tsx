// The permits page at "/permits": the user's applications at the partner identity service,
// the two-step application dialog and the check of a permit number.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { authFetch, getAccessToken, getVorameToken, useHasAuthToken } from '../../../shell/api';
import { useTranslator } from '../../../shell/i18n';
import { useModalLayer } from '../../../shell/page/modalLayer';
import { EmptyState } from '../../account/shared/EmptyState';
import {
  applicationIdPrefix,
  applicationsIn,
  formDataFor,
  PERMIT_STATUSES,
  PERMIT_TYPES,
  requiredFilled,
  type PermitApplication,
  type PermitType,
  type PermitVerification,
} from './permitData';

const date = (text: string) => new Date(text).toLocaleDateString();

export default function PermitsPage() {
  const t = useTranslator('permits');
  const signedIn = useHasAuthToken();
  const [applications, setApplications] = useState<PermitApplication[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [applyOpen, setApplyOpen] = useState(false);
  const [verifyOpen, setVerifyOpen] = useState(false);

  useEffect(() => {
    if (!getVorameToken() && !getAccessToken()) return;
    let live = true;
    void (async () => {
      try {
        const res = await authFetch('/api/permits/applications');
        if (res.ok) {
          const list = applicationsIn(await res.json());
          if (live) setApplications(list);
        }
      } catch {
        // The list stays as it was.
      } finally {
        if (live) setLoaded(true);
      }
    })();
    return () => {
      live = false;
    };
  }, [signedIn]);

  return (
    <div className="mx-auto w-full max-w-2xl px-4 py-10 text-white" data-testid="permits-page">
      <div className="flex items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-light">{t('heading')}</h1>
          <p className="mt-1 text-sm text-zinc-400">{t('subheading')}</p>
        </div>
        {signedIn ? (
          <div className="flex gap-2">
            <button type="button" onClick={() => setVerifyOpen(true)} className="rounded-full border border-white/20 px-4 py-1.5 text-xs">
              {t('verify')}
            </button>
            <button type="button" onClick={() => setApplyOpen(true)} className="rounded-full bg-white px-4 py-1.5 text-xs font-medium text-black">
              {`+ ${t('apply')}`}
            </button>
          </div>
        ) : null}
      </div>
      {!signedIn ? (
        <p className="mt-6 text-sm text-zinc-300">
          <Link to="/signin" className="underline">
            {t('signIn')}
          </Link>{' '}
          {t('signInToManage')}
        </p>
      ) : !loaded ? (
        <div className="mt-6 space-y-2" data-testid="permits-loading">
          {[0, 1, 2].map((i) => (
            <div key={i} className="h-16 animate-pulse rounded-xl bg-white/5" />
          ))}
        </div>
      ) : applications.length === 0 ? (
        <div className="mt-6">
          <EmptyState title={t('emptyTitle')} description={t('emptyDesc')} action={{ label: t('applyForPermit'), onClick: () => setApplyOpen(true) }} />
        </div>
      ) : (
        <ul className="mt-6 space-y-2">
          {applications.map((a) => (
            <ApplicationCard key={String(a.id)} application={a} />
          ))}
        </ul>
      )}
      {applyOpen ? (
        <PermitApplicationModal
          onClose={() => setApplyOpen(false)}
          onCreated={(a) => {
            setApplications((list) => [a, ...list]);
            setApplyOpen(false);
          }}
        />
      ) : null}
      {verifyOpen ? <PermitVerifyModal onClose={() => setVerifyOpen(false)} /> : null}
    </div>
  );
}

function ApplicationCard({ application: a }: { application: PermitApplication }) {
  const t = useTranslator('permits');
  const known = Object.hasOwn(PERMIT_STATUSES, a.status);
  return (
    <li className="rounded-xl border border-white/[0.06] bg-zinc-950/60 p-4" data-testid="permit-card">
      <div className="flex flex-wrap gap-1.5">
        <span className={`min-w-0 wrap-anywhere rounded-full border px-2 py-0.5 text-[10px] ${PERMIT_STATUSES[known ? a.status : 'draft']}`} data-testid="permit-status">
          {known ? t(`status_${a.status}`) : a.status}
        </span>
        {typeof a.ai_completeness_score === 'number' ? (
          <span className="rounded-full bg-white/5 px-2 py-0.5 text-[10px] text-zinc-300">{t('aiScore', { score: a.ai_completeness_score })}</span>
        ) : null}
      </div>
      <p dir="auto" className="mt-2 wrap-anywhere text-sm text-white" data-testid="permit-title">
        {a.permit_number ? a.permit_number : t('applicationNumber', { id: applicationIdPrefix(a) })}
      </p>
      {a.permit_type_name ? <p dir="auto" className="wrap-anywhere text-xs text-zinc-400">{a.permit_type_name}</p> : null}
      {a.submitted_at ? (
        <p className="mt-1 text-[11px] text-zinc-500">
          {t('submittedOn', { date: date(a.submitted_at) })}
          {a.issued_at ? ` · ${t('issuedOn', { date: date(a.issued_at) })}` : ''}
        </p>
      ) : null}
    </li>
  );
}

function Dialog({ onClose, children, label }: { onClose: () => void; children: ReactNode; label: string }) {
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer);
  return (
    <div ref={layer} className="fixed inset-0 z-50 flex items-end justify-center bg-black/80 sm:items-center" onClick={onClose} data-testid="permit-dialog">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className="relative flex outline-none max-h-[85vh] w-full max-w-lg flex-col rounded-t-2xl border border-white/10 bg-zinc-950 p-5 text-white sm:rounded-2xl"
        onClick={(e) => e.stopPropagation()}
      >
        <button type="button" aria-label="×" onClick={onClose} className="absolute right-4 top-3 text-zinc-500 hover:text-white">
          ×
        </button>
        {children}
      </div>
    </div>
  );
}

export function PermitApplicationModal({ onClose, onCreated }: { onClose: () => void; onCreated: (a: PermitApplication) => void }) {
  const t = useTranslator('permits');
  const [type, setType] = useState<PermitType | null>(null);
  const [values, setValues] = useState<Record<string, string>>({});
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState('');

  const submit = async () => {
    if (!type || submitting || !requiredFilled(type, values)) return;
    setSubmitting(true);
    setError('');
    try {
      // Only the chosen type's fields go to the partner service.
      const res = await authFetch('/api/permits/apply', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ permit_type_id: type.id, form_data: formDataFor(type, values) }),
      });
      let body: unknown = null;
      try {
        body = await res.json();
      } catch {
        body = null;
      }
      const application = (body as { application?: PermitApplication } | null)?.application;
      // Only an application the service accepted is listed.
      if (res.ok && application && typeof application === 'object') onCreated(application);
      else setError('applyFailed');
    } catch {
      setError('networkError');
    } finally {
      setSubmitting(false);
    }
  };

  const field = 'w-full rounded-xl border border-white/10 bg-zinc-900 px-3 py-2 text-sm text-white';
  return (
    <Dialog onClose={onClose} label={type ? t(`ptName_${type.id}`) : t('selectPermitType')}>
      {!type ? (
        <>
          <h2 className="mb-3 text-lg font-light">{t('selectPermitType')}</h2>
          <div className="space-y-2 overflow-y-auto">
            {PERMIT_TYPES.map((p) => (
              <button key={p.id} type="button" data-permit-type={p.id} onClick={() => setType(p)} className="block w-full rounded-xl border border-white/[0.06] p-3 text-left hover:bg-white/5">
                <span className="flex justify-between gap-2">
                  <span className="text-sm">{t(`ptName_${p.id}`)}</span>
                  <span className="text-[10px] uppercase tracking-wide text-zinc-500">{t(`ptCat_${p.id}`)}</span>
                </span>
                <span className="mt-1 block text-xs text-zinc-400">{t(`ptDesc_${p.id}`)}</span>
                <span className="mt-1 block text-[11px] text-zinc-500">
                  {t('slaDays', { days: p.sla_days })}
                  {p.requires_inspection ? ` · ${t('inspectionRequired')}` : ''}
                </span>
              </button>
            ))}
          </div>
        </>
      ) : (
        <>
          <h2 className="text-lg font-light">{t(`ptName_${type.id}`)}</h2>
          <button type="button" onClick={() => setType(null)} className="mt-1 self-start text-xs text-zinc-400 hover:text-white">
            {t('backToPermitTypes')}
          </button>
          <p className="mt-2 text-xs text-zinc-500">
            {t('processingTime', { days: type.sla_days })}
            {type.requires_inspection ? ` · ${t('inspectionRequired')}` : ''}
          </p>
          <div className="mt-4 space-y-3 overflow-y-auto">
            {type.form_fields.map((fld) => {
              const value = values[fld.name] ?? '';
              const set = (v: string) => setValues((old) => ({ ...old, [fld.name]: v }));
              return (
                <label key={fld.name} className="block">
                  <span className="mb-1 block text-xs text-zinc-300">
                    {fld.label}
                    {fld.required ? <span className="text-red-400"> *</span> : null}
                  </span>
                  {fld.type === 'select' ? (
                    <select name={fld.name} className={field} value={value} onChange={(e) => set(e.target.value)}>
                      <option value="">{t('select')}</option>
                      {fld.options?.map((o) => (
                        <option key={o} value={o}>
                          {o}
                        </option>
                      ))}
                    </select>
                  ) : fld.type === 'textarea' ? (
                    <textarea name={fld.name} rows={3} className={field} value={value} onChange={(e) => set(e.target.value)} />
                  ) : (
                    <input name={fld.name} type={fld.type} className={field} value={value} onChange={(e) => set(e.target.value)} />
                  )}
                </label>
              );
            })}
          </div>
          {error ? (
            <p role="alert" className="mt-3 text-center text-xs text-red-400" data-testid="apply-error">
              {t(error)}
            </p>
          ) : null}
          <button
            type="button"
            disabled={submitting || !requiredFilled(type, values)}
            onClick={() => void submit()}
            className="mt-4 w-full rounded-full bg-white py-2.5 text-sm font-medium text-black disabled:opacity-40"
          >
            {submitting ? t('submitting') : t('submitApplication')}
          </button>
        </>
      )}
    </Dialog>
  );
}

export function PermitVerifyModal({ onClose }: { onClose: () => void }) {
  const t = useTranslator('permits');
  const [number, setNumber] = useState('');
  const [answer, setAnswer] = useState<PermitVerification | null>(null);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState('');
  const canCheck = number.trim() !== '' && !checking;

  const check = async () => {
    if (!canCheck) return;
    setError('');
    setAnswer(null);
    setChecking(true);
    try {
      const res = await authFetch(`/api/permits/verify/${encodeURIComponent(number.trim())}`);
      if (!res.ok) {
        setError('verifyError');
        return;
      }
      try {
        setAnswer((await res.json()) as PermitVerification);
      } catch {
        setError('networkError');
      }
    } catch {
      setError('networkError');
    } finally {
      setChecking(false);
    }
  };

  const good = answer?.valid === true && answer.revoked !== true;
  return (
    <Dialog onClose={onClose} label={t('verifyPermit')}>
      <h2 className="mb-3 text-lg font-light">{t('verifyPermit')}</h2>
      <div className="flex gap-2">
        <input
          className="flex-1 rounded-xl border border-white/10 bg-zinc-900 px-3 py-2 text-sm text-white"
          placeholder={t('enterPermitNumber')}
          value={number}
          onChange={(e) => setNumber(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void check();
          }}
        />
        <button type="button" disabled={!canCheck} onClick={() => void check()} className="rounded-full bg-white px-4 text-xs font-medium text-black disabled:opacity-40">
          {checking ? t('checking') : t('verify')}
        </button>
      </div>
      {error ? (
        <p role="alert" className="mt-3 text-center text-xs text-red-400" data-testid="verify-error">
          {t(error)}
        </p>
      ) : null}
      {answer ? (
        <div
          data-testid="verify-answer"
          data-good={good}
          className={`mt-4 rounded-xl border p-4 text-sm ${good ? 'border-emerald-400/30 bg-emerald-400/10' : 'border-red-400/30 bg-red-400/10'}`}
        >
          <p className="font-medium">{answer.revoked ? t('permitRevoked') : answer.valid ? t('validPermit') : t('invalidPermit')}</p>
          <p className="mt-1 text-xs">
            {t('numberLabel')} <span className="wrap-anywhere font-mono">{answer.permit_number}</span>
          </p>
          {answer.issued_at ? <p className="text-xs">{t('issuedLabel', { date: date(answer.issued_at) })}</p> : null}
          {answer.expires_at ? <p className="text-xs">{t('expiresLabel', { date: date(answer.expires_at) })}</p> : null}
        </div>
      ) : null}
    </Dialog>
  );
}
