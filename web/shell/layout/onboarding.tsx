import { lazy, Suspense, useState, type ComponentType, type ReactNode } from 'react';
import { useOnboardingDone } from '../api';

// The first-run wizard of the account pages, loaded on first use. Found at build time, so the
// layout works before that module exists (and then shows no wizard).
const wizardModules = import.meta.glob<{ default: ComponentType<{ onClose: () => void }> }>(
  '../../pages/account/OnboardingWizard.tsx',
);
const wizardLoader = Object.values(wizardModules)[0];
const OnboardingWizard = wizardLoader ? lazy(wizardLoader) : null;

/**
 * Onboarding is active for a signed-in user who has not finished it, outside the sign-in pages
 * (the e-mail link's callback runs its own add-phone and name steps there) and the legal
 * pages, until the wizard is closed during this layout's life.
 */
export function useOnboardingActive(signedIn: boolean, pathname: string): { active: boolean; wizard: ReactNode } {
  const done = useOnboardingDone();
  const [closed, setClosed] = useState(false);
  const active = signedIn && !done && !pathname.startsWith('/signin') && !pathname.startsWith('/auth/callback') && !pathname.startsWith('/legal') && !closed;
  const wizard =
    active && OnboardingWizard ? (
      <Suspense fallback={null}>
        <OnboardingWizard onClose={() => setClosed(true)} />
      </Suspense>
    ) : null;
  return { active, wizard };
}
