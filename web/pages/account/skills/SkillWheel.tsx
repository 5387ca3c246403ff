// The round chart of the skill categories and their skills, the user's own skills standing out.
// Its texts are English on purpose: they are part of the taxonomy's vocabulary.

import { useMemo, useState, type MouseEvent } from 'react';
import {
  annularSectorPath,
  categorySectors,
  LABEL_RADIUS,
  labelAnchor,
  MAX_LABELLED,
  OWNED_RING,
  plain,
  polarPoint,
  SKILL_RING,
  skillSegments,
  WHEEL_CENTRE,
} from './geometry';
import { SKILL_TAXONOMY } from './taxonomy';

export interface SkillWheelProps {
  userSkillNames?: ReadonlySet<string>;
  onSkillClick?: (skill: string, category: string) => void;
  onBackgroundClick?: () => void;
  maxWidth?: string;
  selectedSkill?: string | null;
}

const EMPTY: ReadonlySet<string> = new Set();
const { x: CX, y: CY } = WHEEL_CENTRE;

export function SkillWheel({
  userSkillNames = EMPTY,
  onSkillClick,
  onBackgroundClick,
  maxWidth = '420px',
  selectedSkill = null,
}: SkillWheelProps) {
  const [selectedCategory, setSelectedCategory] = useState<string | null>(null);
  const [hoverSkill, setHoverSkill] = useState<{ key: string; name: string; owned: boolean } | null>(null);
  const [hoverCategory, setHoverCategory] = useState<{ name: string; size: number } | null>(null);
  const sectors = useMemo(() => categorySectors(SKILL_TAXONOMY), []);
  const skills = useMemo(() => skillSegments(SKILL_TAXONOMY, selectedCategory), [selectedCategory]);
  const labelled = skills.length <= MAX_LABELLED;

  const stop = (event: MouseEvent) => event.stopPropagation();
  const hint = hoverSkill
    ? hoverSkill.owned
      ? `${hoverSkill.name} (in profile)`
      : `Tap to explore: ${hoverSkill.name}`
    : hoverCategory
      ? `${hoverCategory.name} (${hoverCategory.size} skills)`
      : null;

  return (
    <div className="flex flex-col items-center select-none w-full">
      <div style={{ width: '100%', maxWidth }}>
        <svg
          viewBox="-80 -20 560 470"
          width="100%"
          style={{ overflow: 'visible', display: 'block' }}
          onClick={() => onBackgroundClick?.()}
          data-testid="skill-wheel"
        >
          {skills.map((skill) => {
            const owned = userSkillNames.has(skill.name.toLowerCase());
            const selected = selectedSkill !== null && selectedSkill === skill.name;
            const hovered = hoverSkill?.key === skill.key;
            const ring = owned ? OWNED_RING : SKILL_RING;
            const opacity = owned ? 0.95 : hovered || selected ? 0.75 : 0.28;
            const mid = (skill.start + skill.end) / 2;
            const at = polarPoint(CX, CY, LABEL_RADIUS, mid);
            return (
              <g
                key={skill.key}
                data-skill={skill.name}
                data-category={skill.category}
                data-owned={owned || undefined}
                style={{ cursor: onSkillClick ? 'pointer' : undefined }}
                onClick={(event) => {
                  stop(event);
                  onSkillClick?.(skill.name, skill.category);
                }}
                onMouseEnter={() => setHoverSkill({ key: skill.key, name: skill.name, owned })}
                onMouseLeave={() => setHoverSkill(null)}
              >
                <path
                  d={annularSectorPath(CX, CY, ring.inner, ring.outer, skill.start, skill.end)}
                  fill={skill.color}
                  opacity={opacity}
                  style={owned || selected ? { filter: `drop-shadow(0 0 6px ${skill.color}99)` } : undefined}
                />
                {labelled && (
                  <text
                    x={plain(at.x)}
                    y={plain(at.y)}
                    textAnchor={labelAnchor(mid)}
                    dominantBaseline="middle"
                    fontSize={7.5}
                    fontFamily="-apple-system,BlinkMacSystemFont,sans-serif"
                    fill={owned ? '#fff' : 'rgba(255,255,255,0.45)'}
                  >
                    {skill.name}
                  </text>
                )}
              </g>
            );
          })}
          {sectors.map((sector) => {
            const opacity =
              selectedCategory !== null && selectedCategory !== sector.name
                ? 0.15
                : hoverCategory?.name === sector.name
                  ? 0.85
                  : 0.6;
            return (
              <path
                key={sector.name}
                data-category-sector={sector.name}
                d={sector.path}
                fill={sector.color}
                opacity={opacity}
                style={{ cursor: 'pointer', transition: 'opacity 150ms' }}
                onClick={(event) => {
                  stop(event);
                  setSelectedCategory((current) => (current === sector.name ? null : sector.name));
                  onBackgroundClick?.();
                }}
                onMouseEnter={() => setHoverCategory({ name: sector.name, size: sector.size })}
                onMouseLeave={() => setHoverCategory(null)}
              />
            );
          })}
          <g
            data-centre
            onClick={(event) => {
              stop(event);
              setSelectedCategory(null);
              onBackgroundClick?.();
            }}
          >
            <circle cx={CX} cy={CY} r={22} fill="#000" />
            {selectedCategory === null ? (
              <text x={CX} y={214} textAnchor="middle" fontSize={8} fontFamily="-apple-system,sans-serif" fill="rgba(255,255,255,0.25)">
                Skills
              </text>
            ) : (
              <>
                <text x={CX} y={206} textAnchor="middle" fontSize={7.5} fontWeight={500} fontFamily="-apple-system,sans-serif" fill="rgba(255,255,255,0.55)">
                  {selectedCategory.split(' ')[0]}
                </text>
                <text x={CX} y={217} textAnchor="middle" fontSize={6} fontFamily="-apple-system,sans-serif" fill="rgba(255,255,255,0.2)">
                  tap to reset
                </text>
              </>
            )}
          </g>
          {hint !== null && (
            <g data-hint pointerEvents="none">
              <rect x={90} y={407} width={220} height={26} rx={13} fill="rgba(255,255,255,0.07)" />
              <text x={200} y={423} textAnchor="middle" fontSize={9} fill="rgba(255,255,255,0.7)">
                {hint}
              </text>
            </g>
          )}
        </svg>
      </div>
    </div>
  );
}

export default SkillWheel;
