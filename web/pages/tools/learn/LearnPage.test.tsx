import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const meta = vi.hoisted(() => ({ values: new Map<string, string>(), writes: [] as string[] }));
vi.mock('../../../memory/store/metadata', () => ({
  getMeta: async (key: string) => meta.values.get(key) ?? '',
  setMeta: async (key: string, value: string) => {
    meta.writes.push(key);
    meta.values.set(key, value);
  },
}));

import { LearnPage } from './LearnPage';

beforeEach(() => {
  meta.values.clear();
  meta.writes = [];
  vi.stubGlobal('fetch', vi.fn(async () => new Response('[]', { status: 200 })));
});
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('LearnPage', () => {
  it('keeps an unreadable deck store untouched: an error shows and imports write nothing', async () => {
    meta.values.set('learn_decks', '{"half a deck');
    render(<LearnPage />);
    expect((await screen.findByRole('alert')).textContent).toContain("Your saved decks couldn't be read");
    fireEvent.click(screen.getByRole('tab', { name: 'Library' }));
    const [firstImport] = await screen.findAllByRole('button', { name: 'Import' });
    await act(async () => {
      fireEvent.click(firstImport!);
    });
    expect(meta.writes).not.toContain('learn_decks');
    expect(meta.values.get('learn_decks')).toBe('{"half a deck');
  });

  it('shows its texts in the chosen language', async () => {
    localStorage.setItem('vora_locale', 'de');
    render(<LearnPage />);
    expect(await screen.findByRole('heading', { name: 'Lernen' })).toBeTruthy();
    expect(await screen.findByRole('button', { name: '10 fällige üben' })).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Stapel (25)' })).toBeTruthy();
  });
});
