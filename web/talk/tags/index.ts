// Control tags of replies, the actions' checks and the named shapes.
export {
  ANIMATION_NAMES,
  CONTROL_TAG_RE,
  EMOTION_COLORS,
  PARTIAL_CONTROL_TAG_RE,
  SHAPE_SYNONYMS,
  emotionColor,
  normalizeShapeName,
  singularize,
  stripControlTags,
} from './grammar';
export { TagStream, applyTags, type TagEffects } from './processor';
export { MAX_CLIPBOARD_CHARS, planClipboardCopy, safeExternalUrl } from './actions';
export { SHAPE_CATALOG_TTL_MS, getShapeCatalogFrom, refreshShapeCatalogWith, validPositions } from './shapes';
export { getShapeCatalog, refreshShapeCatalog } from './catalog';
