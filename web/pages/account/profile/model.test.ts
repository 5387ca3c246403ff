import { describe, expect, it } from 'vitest';
import { initials, newLocalId, profileSuggestions, readHealthGoals, skillContextLines, titleCase, yearsText, type SuggestionInput } from './model';

describe('profile helpers', () => {
  it.each([
    ['', '?'],
    ['   ', '?'],
    ['river', 'RI'],
    ['north east west', 'NW'],
    [' ada  lovelace ', 'AL'],
  ])('initials(%j) is %j', (name, letters) => expect(initials(name)).toBe(letters));

  it.each([
    ['  machine   learning ', 'Machine Learning'],
    ['iOS dev', 'IOS Dev'],
    ['data analysis', 'Data Analysis'],
  ])('titleCase(%j) is %j', (text, out) => expect(titleCase(text)).toBe(out));

  it.each([
    ['1', '1yr'],
    ['1.0', '1.0yr'],
    ['3', '3yrs'],
    ['abc', 'abcyrs'],
    ['', ''],
  ])('years %j read %j', (years, out) => expect(yearsText(years, 'yr', 'yrs')).toBe(out));

  it('makes distinct base-36 identifiers', () => {
    const ids = new Set(Array.from({ length: 50 }, newLocalId));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-z]+$/);
  });

  it('keeps the health page fields of a shared goal and reads missing texts as empty', () => {
    const [goal] = readHealthGoals([{ id: 'h1', name: 'Steps', unit: 'steps', current_value: 4000, progress: 40 }]);
    expect(goal).toEqual({ id: 'h1', name: 'Steps', unit: 'steps', current_value: 4000, progress: 40, category: '', description: '', target: '', timeline: '' });
  });
});

const base: SuggestionInput = {
  facts: {},
  identity: { name: '', bio: '', location: '' },
  skills: [],
  career: [],
  health: [],
  dismissed: new Set(),
  labels: { name: 'Your name', location: 'Your location', bio: 'Your bio', skill: 'Skill', role: 'Current role', health: 'Health goal' },
};

describe('profileSuggestions', () => {
  it('suggests at most six skill pieces, leaving out owned ones in any case', () => {
    const facts = { skills: 'Cooking, , Sewing,Gardening,Budgeting,Shopping,Cleaning,Childcare' };
    expect(profileSuggestions({ ...base, facts }).map((s) => s.value)).toEqual(['Cooking', 'Sewing', 'Gardening', 'Budgeting', 'Shopping', 'Cleaning']);
    const owned = [{ id: '1', name: 'sewing', proficiency: 'beginner', years: '' }];
    expect(profileSuggestions({ ...base, facts, skills: owned }).map((s) => s.id)).toEqual(['skill:cooking', 'skill:gardening', 'skill:budgeting', 'skill:shopping', 'skill:cleaning']);
    expect(profileSuggestions({ ...base, facts: { expertise: 'Data  Analysis' } })[0]?.id).toBe('skill:data_analysis');
  });

  it('takes the first non-empty fact of each list and skips what the profile already holds or what was dismissed', () => {
    const facts = { full_name: '  ', first_name: 'Ada', home_city: 'Paris', job_title: 'Engineer', diet_goal: 'Eat greens', about: 42 };
    expect(profileSuggestions({ ...base, facts }).map((s) => [s.id, s.value])).toEqual([
      ['identity:name', 'Ada'],
      ['identity:location', 'Paris'],
      ['career:occupation', 'Engineer'],
      ['health:health_goal', 'Eat greens'],
    ]);
    const held = profileSuggestions({
      ...base,
      facts,
      identity: { name: 'A', bio: '', location: '' },
      career: [{ id: 'c', title: 'x', description: '', targetRole: 'ENGINEER', timeline: '', company: '', isCurrent: true }],
      dismissed: new Set(['health:health_goal']),
    });
    expect(held.map((s) => s.id)).toEqual(['identity:location']);
  });
});

describe('skillContextLines', () => {
  it('gives the goal, the field of study, the other skills of the category and a mention, at most three', () => {
    const lines = skillContextLines({
      skill: 'Writing',
      category: 'Creative',
      career: [{ id: 'c', title: 'Novelist', description: 'writing books', targetRole: '', timeline: '', company: '', isCurrent: false }],
      education: [{ id: 'e', institution: 'U', degree: 'BA', field: 'Creative Writing', gpa: '', graduationYear: '' }],
      skills: [
        { id: '1', name: 'Writing', proficiency: 'expert', years: '', category: 'Creative' },
        { id: '2', name: 'Poetry', proficiency: 'expert', years: '', category: 'Creative' },
      ],
      facts: { hobby: 'writing stories' },
    });
    expect(lines).toEqual([
      { key: 'ctxRelevantGoal', vars: { goal: 'Novelist' } },
      { key: 'ctxAlignsWith', vars: { field: 'Creative Writing' } },
      { key: 'ctxOtherSkills', vars: { count: 1, category: 'Creative' } },
    ]);
  });
});
