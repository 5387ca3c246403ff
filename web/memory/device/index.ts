// Device identity and the per-tab chat session id.
export {
  DESKTOP_DEPLOYMENT_WORD,
  DEVICE_FINGERPRINT_KEY,
  DEVICE_ID_KEY,
  SESSION_ID_KEY,
  canvasFingerprint,
  computeFingerprint,
  fallbackHash,
  fingerprintFacts,
  getDeviceId,
  getInstallId,
  refreshFingerprint,
  storageSessionId,
} from './device';
