// Web-push helpers of the account page. The account page never offers push (the talk page
// subscribes on its own), so support is always reported as absent.

import { apiFetch } from '../api/request';

export function isPushSupported(): boolean {
  return false;
}

export function subscribePush(_accessToken: string): Promise<boolean> {
  return Promise.resolve(false);
}

/** Drops the browser's push subscription and tells the backend; true on success or when none. */
export async function unsubscribePush(accessToken: string): Promise<boolean> {
  try {
    const registration = await navigator.serviceWorker.ready;
    const subscription = await registration.pushManager.getSubscription();
    if (!subscription) return true;
    const endpoint = subscription.endpoint;
    await subscription.unsubscribe();
    await apiFetch('/api/push/unsubscribe', {
      method: 'POST',
      headers: { Authorization: `Bearer ${accessToken}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ endpoint }),
    });
    return true;
  } catch {
    return false;
  }
}
