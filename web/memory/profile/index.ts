// The user's profile of learned facts (kept with the long-term memory modules).
export {
  PROFILE_META_KEY,
  cleanProfile,
  getProfile,
  isProfileKey,
  isProfileValue,
  saveProfile,
  setProfileField,
  type Profile,
  type ProfileValue,
} from '../extraction/profile';
// The profile page's records (identity and health goals encrypted at rest).
export {
  ENCRYPTED_PROFILE_KEYS,
  readProfileText,
  readProfileTextOrEmpty,
  writeProfileText,
  type ProfileRead,
} from './pageStore';
