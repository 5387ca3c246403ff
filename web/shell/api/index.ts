// The backend API client and the token store.
export { apiFetch, apiPath, backendUrl } from './request';
export {
  ApiError,
  apiDelete,
  apiGet,
  apiPatch,
  apiPost,
  authFetch,
  isPartnerPath,
  partnerUrl,
  PARTNER_PATH_MAP,
  PARTNER_PATH_PREFIXES,
} from './client';
export {
  ACCESS_TOKEN_KEY,
  REFRESH_TOKEN_KEY,
  USER_REGION_KEY,
  VORAME_TOKEN_KEY,
  clearTokens,
  ensureFreshToken,
  getAccessToken,
  getRefreshToken,
  getVorameToken,
  jwtExpiry,
  refreshTokens,
  storeTokens,
  tokenNeedsRefresh,
  useClientHydrated,
  useHasAuthToken,
} from './tokens';
export { announceStorage, readLocalStorage, subscribeLocalStorage, useLocalStorageValue } from './storage';
export { randomUuid } from './uuid';
export { ONBOARDING_DONE_KEY, useOnboardingDone } from './onboarding';
export { backendBase } from '../config';
export { isShell } from '../bridge';
