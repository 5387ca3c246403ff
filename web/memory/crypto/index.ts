// At-rest encryption of stored texts.
export {
  ENCRYPTED_PREFIX,
  ENC_SALT_KEY,
  PBKDF2_ITERATIONS,
  base64ToBytes,
  bytesToBase64,
  clearAtRestKey,
  decryptAtRest,
  deriveAtRestKey,
  encryptAtRest,
  getOrCreateEncSalt,
  hasAtRestKey,
  keySecretFromToken,
  tryDecryptAtRest,
} from './atRest';
// The key the desktop host keeps unfinished meetings with.
export { meetingHoldKey } from './holdKey';
