// The skills vocabulary and its wheel, for the profile page and the explore view.

export { SKILL_TAXONOMY, type SkillCategory } from './taxonomy';
export { SKILL_DESCRIPTIONS } from './descriptions';
export { SkillWheel, type SkillWheelProps } from './SkillWheel';
export { annularSectorPath, polarPoint } from './geometry';
