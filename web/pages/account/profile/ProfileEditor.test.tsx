import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const env = vi.hoisted(() => ({
  stored: new Map<string, string>(),
  failing: new Set<string>(),
  fetches: [] as Array<{ path: string; body: unknown }>,
  pushes: 0,
}));
vi.mock('../../../memory/profile', () => ({
  readProfileText: async (key: string) =>
    env.failing.has(key) ? { state: 'failed' } : env.stored.has(key) ? { state: 'ok', text: env.stored.get(key) } : { state: 'absent' },
  writeProfileText: async (key: string, text: string) => void env.stored.set(key, text),
  getProfile: async () => JSON.parse(env.stored.get('profile') ?? '{}'),
}));
vi.mock('../../../memory/store', () => ({
  getMeta: async (key: string) => env.stored.get(key) ?? '',
  setMeta: async (key: string, value: string) => void env.stored.set(key, value),
  // Whose the name is lies with the store (its contract cases); here every name is this user's.
  getUserName: async () => (env.stored.get('user_name') ?? '').trim(),
}));
vi.mock('../../../memory/sync', () => ({ scheduleSyncContextPush: async () => void env.pushes++ }));
vi.mock('../../../shell/api', () => ({
  getAccessToken: () => 'token',
  authFetch: async (path: string, init?: RequestInit) => {
    env.fetches.push({ path, body: init?.body ? JSON.parse(String(init.body)) : null });
    return new Response(JSON.stringify(path === '/api/referral' ? { url: 'https://vora.example/r/abc' } : {}), { status: 200 });
  },
}));

import { ProfileEditor } from './ProfileEditor';

const stored = (key: string) => JSON.parse(env.stored.get(key) ?? 'null');

describe('ProfileEditor', () => {
  beforeEach(() => {
    env.stored.clear();
    env.failing.clear();
    env.fetches = [];
    env.pushes = 0;
  });

  it('starts empty for a new user and saves a trimmed identity, sending the name', async () => {
    render(<ProfileEditor />);
    expect(await screen.findByText('No name set')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Avatar for user' }).textContent).toBe('?');
    // The identity and the lists are read apart: each empty line comes once its list is read.
    for (const text of ['No education added yet.', 'No health goals added yet.', 'No career entries added yet.']) expect(await screen.findByText(text)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: '  Ada Lovelace ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Ada Lovelace');
    expect(stored('profile_identity')).toEqual({ name: 'Ada Lovelace', bio: '', location: '' });
    expect(env.fetches).toContainEqual({ path: '/api/auth/name', body: { name: 'Ada Lovelace' } });
    expect(screen.getByRole('img', { name: 'Avatar for Ada Lovelace' }).textContent).toBe('AL');
    expect(env.pushes).toBe(1);
  });

  it.each([
    { case: 'no identity stored', identity: null, shown: 'Ada', initials: 'AD' },
    { case: 'an identity without a name', identity: { name: '', bio: 'Poet', location: '' }, shown: 'Ada', initials: 'AD' },
    { case: 'an identity with its own name', identity: { name: 'Grace Hopper', bio: '', location: '' }, shown: 'Grace Hopper', initials: 'GH' },
  ])('shows the name given at setup as the profile name: $case', async ({ identity, shown, initials }) => {
    env.stored.set('user_name', ' Ada ');
    env.stored.set('profile', JSON.stringify({ name: 'Ada' }));
    if (identity) env.stored.set('profile_identity', JSON.stringify(identity));
    render(<ProfileEditor />);
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(screen.getByRole('img', { name: `Avatar for ${shown}` }).textContent).toBe(initials);
    expect(screen.queryByText('No name set')).toBeNull();
    expect(screen.queryByRole('region', { name: 'From your conversations' })).toBeNull();
    // Nothing is written until the user saves; then the shown name goes into the identity.
    expect(env.stored.get('profile_identity')).toBe(identity ? JSON.stringify(identity) : undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(stored('profile_identity')).toMatchObject({ name: shown }));
  });

  it('keeps an unreadable list as stored when another list is edited, and says so', async () => {
    env.stored.set('profile_education', 'not json');
    env.failing.add('profile_health_goals');
    render(<ProfileEditor />);
    const education = await screen.findByRole('region', { name: 'Education' });
    await within(education).findByRole('alert');
    expect(within(education).queryByRole('button', { name: '+ Add' })).toBeNull();
    const career = screen.getByRole('region', { name: 'Career' });
    fireEvent.click(within(career).getByRole('button', { name: '+ Add' }));
    fireEvent.change(screen.getByLabelText('Title'), { target: { value: 'Engineer' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(stored('profile_career_goals')).toHaveLength(1));
    expect(env.stored.get('profile_education')).toBe('not json');
    expect(env.stored.has('profile_health_goals')).toBe(false);
    expect(stored('profile_skills')).toEqual([]);
  });

  it('edits a goal made by the health page without losing its own fields', async () => {
    env.stored.set('profile_health_goals', JSON.stringify([{ id: 'h1', name: 'Steps', unit: 'steps', current_value: 4000, progress: 40, description: 'Walk' }]));
    render(<ProfileEditor />);
    const health = await screen.findByRole('region', { name: 'Health goals' });
    await within(health).findByText('Walk');
    expect(within(health).getByText('', { selector: '[data-pill]' }).textContent).toBe('');
    fireEvent.click(within(health).getByRole('button', { name: 'Edit' }));
    fireEvent.change(screen.getByLabelText('Goal'), { target: { value: 'Walk 10k steps' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(stored('profile_health_goals')[0].description).toBe('Walk 10k steps'));
    expect(stored('profile_health_goals')[0]).toMatchObject({ id: 'h1', name: 'Steps', unit: 'steps', current_value: 4000, progress: 40, category: 'fitness' });
  });

  it('applies a career suggestion only on Add, and dismisses another for good', async () => {
    env.stored.set('profile', JSON.stringify({ job_title: 'Engineer', city: 'Oslo' }));
    render(<ProfileEditor />);
    const panel = await screen.findByRole('region', { name: 'From your conversations' });
    fireEvent.click(within(panel.querySelector('[data-suggestion="identity:location"]') as HTMLElement).getByRole('button', { name: 'Dismiss' }));
    expect(stored('profile_dismissed_suggestions')).toEqual(['identity:location']);
    fireEvent.click(within(panel.querySelector('[data-suggestion="career:occupation"]') as HTMLElement).getByRole('button', { name: 'Add' }));
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Engineer');
    expect((screen.getByLabelText('Role') as HTMLInputElement).value).toBe('Engineer');
    expect(env.stored.has('profile_career_goals')).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(stored('profile_career_goals')[0]).toMatchObject({ title: 'Engineer', targetRole: 'Engineer' }));
    expect(screen.queryByRole('region', { name: 'From your conversations' })).toBeNull();
  });

  it('title-cases a custom skill, records it once and reports it each time', async () => {
    env.stored.set('custom_skills_submitted', JSON.stringify(['Machine Learning']));
    render(<ProfileEditor />);
    const skills = await screen.findByRole('region', { name: 'Skills' });
    // The section is drawn before its list is read; "+ Add" comes with the list.
    fireEvent.click(await within(skills).findByRole('button', { name: '+ Add' }));
    fireEvent.click(screen.getByRole('button', { name: '+ Add a custom skill' }));
    fireEvent.change(screen.getByLabelText('Custom skill name'), { target: { value: '  machine   learning ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    fireEvent.click(screen.getByRole('button', { name: 'Add to profile' }));
    await waitFor(() => expect(stored('profile_skills')).toEqual([expect.objectContaining({ name: 'Machine Learning', proficiency: 'intermediate', category: 'Physical' })]));
    expect(stored('custom_skills_submitted')).toEqual(['Machine Learning']);
    expect(env.fetches).toContainEqual({ path: '/api/skills/suggest', body: { name: 'Machine Learning' } });
  });

  it('draws the referral link as a QR code locally', async () => {
    render(<ProfileEditor />);
    fireEvent.click(await screen.findByRole('button', { name: 'Share profile QR code' }));
    const dialog = await screen.findByRole('dialog', { name: 'Your Vora Profile' });
    expect(within(dialog).getByText('https://vora.example/r/abc')).toBeTruthy();
    expect(dialog.querySelector('svg path')).not.toBeNull();
    expect(dialog.querySelector('img')).toBeNull();
  });
});
