import { describe, expect, it } from 'vitest';
import { missionCounts } from './MissionsPage';
import { communityMissions, communityStatus, BADGE_TINTS, detailMission, failureMessage, missionMatches, missionPath, myMissions, partnerMissions, tintOf, MISSION_STATUS_STYLES } from './records';

const mission = { id: '7', title: 'T', status: 'active' };

describe('mission answers', () => {
  it.each([
    [{ missions: [mission] }, ['7']],
    [{ data: [mission] }, ['7']],
    [{ missions: 'no', data: [mission] }, ['7']],
    [{ items: [mission] }, []],
    [[mission], []],
    [null, []],
    [{ missions: [mission, null, 3] }, ['7']],
  ])('partner list %j gives %j', (body, ids) => expect(partnerMissions(body).map((m) => m.id)).toEqual(ids));

  it('reads enrolments and matches from their keys and drops records without a mission', () => {
    expect(myMissions({ data: [{ id: 'e', missionId: '7', mission }, { id: 'x', missionId: '8' }] }).map((m) => m.missionId)).toEqual(['7']);
    const matches = missionMatches({ matches: [{ mission, matchScore: 87 }, { matchScore: 5 }, { mission, matchScore: 3, reasons: ['a', 2, 'b'] }] });
    expect(matches.map((m) => [m.matchScore, m.reasons])).toEqual([
      [87, []],
      [3, ['a', 'b']],
    ]);
    expect(missionMatches({ data: [{ mission, matchScore: 1, reasons: [] }] })).toHaveLength(1);
    // The community list is read from `missions` only.
    expect(communityMissions({ data: [mission] })).toEqual([]);
  });

  it.each([
    [{ mission: { ...mission, id: 'a' } }, 'a'],
    [{ data: { ...mission, id: 'b' } }, 'b'],
    [{ ...mission, id: 'c' }, 'c'],
    ['text', undefined],
  ])('detail %j is mission %s', (body, id) => expect(detailMission(body)?.id).toBe(id));

  it('puts an id into a path as one encoded segment', () => {
    expect(missionPath('/missions/vorame/detail/', '../../admin/stats')).toBe('/missions/vorame/detail/..%2F..%2Fadmin%2Fstats');
    expect(missionPath('/missions/gov/', 'a b?c#d', '/join')).toBe('/missions/gov/a%20b%3Fc%23d/join');
    expect(missionPath('/missions/', 7)).toBe('/missions/7');
  });

  it('reads failure messages and status tints', () => {
    expect(failureMessage({ message: 'Full' })).toBe('Full');
    expect(failureMessage({ error: 'Full' })).toBeUndefined();
    expect(failureMessage('Full')).toBeUndefined();
    expect(communityStatus('surprise')).toEqual({ tint: BADGE_TINTS.blue, labelKey: 'communityJoined' });
    expect(communityStatus('completed').labelKey).toBe('communityCompleted');
    expect(tintOf(MISSION_STATUS_STYLES, 'constructor')).toBe('');
    expect(tintOf(MISSION_STATUS_STYLES, 'cancelled')).toBe(BADGE_TINTS.grey);
  });
});

describe('missions page counts', () => {
  it('counts a paused enrolment in "my" only and community missions by their status', () => {
    const enr = (status: string) => ({ id: status, missionId: status, status, joinedAt: '', mission: mission as never });
    const comm = (my_status: string) => ({ id: my_status, title: '', description: '', category: 'health', signup_count: 1, completion_count: 0, my_status });
    expect(missionCounts([comm('joined'), comm('completed')], [enr('active'), enr('in_progress'), enr('completed'), enr('paused')])).toEqual({
      my: 6,
      active: 3,
      completed: 2,
    });
  });
});
