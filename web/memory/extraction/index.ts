// Long-term memory from the conversation: extraction, reflection, the pattern context and the
// profile.
export { applyExtraction, extractMemory, readExtraction, type ExtractionResult } from './extraction';
export { buildPatternContext, modalHour, partOfDay } from './pattern';
export {
  PROFILE_KEY_MAX_LENGTH,
  PROFILE_MAX_FIELDS,
  PROFILE_META_KEY,
  PROFILE_VALUE_MAX_LENGTH,
  cleanProfile,
  getProfile,
  isProfileKey,
  isProfileValue,
  parseProfile,
  saveProfile,
  setProfileField,
  type Profile,
  type ProfileValue,
} from './profile';
export {
  PERSONA_ADDENDUM_KEY,
  REFLECTION_COUNT_KEY,
  REFLECT_EVERY_TURNS,
  getPersonaAddendum,
  getReflectionCount,
  incrementReflectionCount,
  maybeReflect,
  resetReflectionCount,
  setPersonaAddendum,
} from './reflection';
