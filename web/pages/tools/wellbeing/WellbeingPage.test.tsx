import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const store = vi.hoisted(() => ({ values: new Map<string, string>(), failWrite: false }));
vi.mock('../../../memory/store', () => ({
  getMeta: async (key: string) => store.values.get(key) ?? '',
  setMeta: async (key: string, value: string) => {
    if (store.failWrite) throw new Error('database or disk is full');
    store.values.set(key, value);
  },
}));
// The wave of a journal with entries: not drawn here.
vi.mock('../../../talk/particles/ParticleOrb', () => ({ default: () => null }));

import { addMoodEntry } from './journal';
import { WellbeingPage } from './WellbeingPage';

afterEach(() => {
  store.values.clear();
  store.failWrite = false;
  localStorage.clear();
  vi.restoreAllMocks();
});

const click = async (element: HTMLElement) => {
  await act(async () => {
    fireEvent.click(element);
  });
};

describe('WellbeingPage when the journal cannot be saved', () => {
  it.each([
    ['en', "Couldn't save that on this device, so nothing was changed. Please try again."],
    ['de', 'Das konnte auf diesem Gerät nicht gespeichert werden, daher wurde nichts geändert. Bitte versuche es noch einmal.'],
  ])('a new entry (%s): the typed note and tags stay and the page says the save failed', async (locale, message) => {
    localStorage.setItem('vora_locale', locale);
    render(<WellbeingPage />);
    const add = await screen.findByTestId<HTMLButtonElement>('add-entry');
    await waitFor(() => expect(add.disabled).toBe(false));
    const note = document.querySelector<HTMLTextAreaElement>('textarea[name=note]')!;
    const tags = document.querySelector<HTMLInputElement>('input[name=tags]')!;
    fireEvent.change(note, { target: { value: 'Slept badly, long day' } });
    fireEvent.change(tags, { target: { value: 'sleep, work' } });
    store.failWrite = true;
    await click(add);
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(note.value).toBe('Slept badly, long day');
    expect(tags.value).toBe('sleep, work');
    expect(screen.queryByTestId('journal-entry')).toBeNull();

    // Saved on the next try: the message goes and the entry shows.
    store.failWrite = false;
    await click(add);
    expect(await screen.findByTestId('journal-entry')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('clearing the journal: the entries stay shown and the page says the save failed', async () => {
    await addMoodEntry([], { ts: Date.now() - 60_000, mood: 4, note: 'A good walk' });
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    render(<WellbeingPage />);
    const clear = await screen.findByTestId('clear-journal');
    store.failWrite = true;
    await click(clear);
    expect((await screen.findByRole('alert')).textContent).toBe("Couldn't save that on this device, so nothing was changed. Please try again.");
    expect(screen.getAllByTestId('journal-entry')).toHaveLength(1);
  });
});
