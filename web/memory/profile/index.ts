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
