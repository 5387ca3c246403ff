// Whose memory the local store holds. The first user who signs in on the device owns it; the
// memory and sync operations act for the signed-in user only when that user owns the store,
// so one user's memory never reaches another user's account or chat.

import { getAccessToken } from '../../shell/api';
import { claimStoreOwner, storeOwnerStatus } from '../store';

/**
 * True when the user of `token` owns the local store (claiming an unclaimed store for them).
 * False for another user's store, and when it cannot be told (no user in the token, no Web
 * Crypto, no store).
 */
export async function memoryBelongsTo(token: string): Promise<boolean> {
  try {
    let status = await storeOwnerStatus(token);
    if (status === 'unclaimed') status = await claimStoreOwner(token);
    return status === 'mine';
  } catch {
    return false;
  }
}

/**
 * True when the local memory may be shown to whoever uses the page now: signed out (the
 * device's own memory) or signed in as the store's owner; false for another user.
 */
export async function memoryVisible(): Promise<boolean> {
  const token = getAccessToken();
  if (!token) return true;
  try {
    return (await storeOwnerStatus(token)) !== 'other';
  } catch {
    return false;
  }
}
