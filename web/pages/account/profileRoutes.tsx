// Routes of the profile page and of the account settings sections.

import { lazy } from 'react';
import type { RouteObject } from 'react-router';
import { withPageSuspense } from '../../shell/layout/withPageSuspense';

const ProfileEditor = lazy(() => import('./profile/ProfileEditor'));
const AccountPreferences = lazy(() => import('./preferences/AccountPreferences'));

function AccountSettingsSections() {
  return (
    <div className="mx-auto w-full max-w-2xl px-4 py-10 text-white">
      <AccountPreferences />
    </div>
  );
}

export const PROFILE_ROUTES: RouteObject[] = [
  { path: 'profile', element: withPageSuspense(<ProfileEditor />) },
  // The account page's own settings; the account page embeds the same sections once it lands.
  { path: 'account', element: withPageSuspense(<AccountSettingsSections />) },
];
