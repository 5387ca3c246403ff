import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const meta = vi.hoisted(() => new Map<string, string>());
vi.mock('../../memory/store', () => ({
  getMeta: async (key: string) => meta.get(key) ?? '',
  setMeta: async (key: string, value: string) => void meta.set(key, value),
  // Whose the name is lies with the store (its contract cases); here every name is this user's.
  getUserName: async () => (meta.get('user_name') ?? '').trim(),
  setUserName: async (name: string) => void meta.set('user_name', name.trim()),
}));

import { installFakeBridge, uninstallFakeBridge } from '../../shell/bridge/fake';
import { OnboardingWizard } from './OnboardingWizard';
import { citiesOfState } from './shared/cities';
import { takeNoMicrophoneAtSetup } from '../../talk/listening/microphoneErrors';

function Where() {
  return <span data-testid="path">{useLocation().pathname}</span>;
}

async function open(onClose = vi.fn()) {
  render(
    <MemoryRouter initialEntries={['/profile']}>
      <OnboardingWizard onClose={onClose} />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  await act(async () => {
    await vi.advanceTimersByTimeAsync(30);
  });
  return onClose;
}

async function click(name: string | RegExp) {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(async () => {
    await vi.advanceTimersByTimeAsync(500);
  });
}

const step = () => screen.getByTestId('onboarding-wizard').querySelector('[data-step]')?.getAttribute('data-step');
const dots = () => screen.getByTestId('onboarding-dots').children.length;

describe('OnboardingWizard', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    meta.clear();
    localStorage.clear();
  });
  afterEach(() => vi.useRealTimers());

  it('asks the name when none is stored, stores it trimmed and goes on to the microphone', async () => {
    await open();
    expect(dots()).toBe(5);
    await click('Get Started');
    expect(step()).toBe('2');
    const input = screen.getByPlaceholderText('Your first name');
    expect(screen.getByRole('button', { name: 'Continue' })).toHaveProperty('disabled', true);
    fireEvent.change(input, { target: { value: '  Ada  ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(500);
    });
    expect(meta.get('user_name')).toBe('Ada');
    expect(step()).toBe('3');
  });

  it('leaves the name step out when the name is known: four dots, Back from the microphone to welcome', async () => {
    meta.set('user_name', 'Ada');
    await open();
    expect(dots()).toBe(4);
    await click('Get Started');
    expect(step()).toBe('3');
    await click('Back');
    expect(step()).toBe('1');
  });

  it('stores the preset country with empty state and city, or an empty country when none is chosen', async () => {
    meta.set('user_name', 'Ada');
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: async () => ({ getTracks: () => [{ stop: vi.fn() }] }) },
    });
    await open();
    await click('Get Started');
    await click('Continue');
    expect(step()).toBe('4');
    expect((screen.getByRole('combobox', { name: 'Country' }) as HTMLSelectElement).value).toBe('US');
    expect(screen.getByRole('combobox', { name: 'State / Province / Region' })).toBeTruthy();
    await click('Continue');
    expect(JSON.parse(meta.get('civic_location') ?? '')).toEqual({ country: 'US', state: '', city: '' });
    await click('Back');
    fireEvent.change(screen.getByRole('combobox', { name: 'Country' }), { target: { value: '' } });
    expect(screen.queryByRole('combobox', { name: 'State / Province / Region' })).toBeNull();
    await click('Continue');
    expect(JSON.parse(meta.get('civic_location') ?? '')).toEqual({ country: '', state: '', city: '' });
  });

  it('loads the cities once a state is chosen, then stores the state by name and the city', async () => {
    meta.set('user_name', 'Ada');
    meta.set('civic_location', JSON.stringify({ country: 'DE' }));
    await open();
    await click('Get Started');
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: async () => ({ getTracks: () => [] }) },
    });
    await click('Continue');
    fireEvent.change(screen.getByRole('combobox', { name: 'State / Province / Region' }), { target: { value: 'BE' } });
    // a loading row until the country's lists are in
    expect((screen.getByRole('combobox', { name: 'City' }) as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByRole('option', { name: 'Loading cities…' })).toBeTruthy();
    // the same load the step waits for
    await act(async () => {
      await citiesOfState('DE', 'BE');
    });
    const city = screen.getByRole('combobox', { name: 'City' }) as HTMLSelectElement;
    expect(city.disabled).toBe(false);
    expect([...city.options].slice(0, 3).map((o) => o.value)).toEqual(['', 'Adlershof', 'Alt-Hohenschönhausen']);
    fireEvent.change(city, { target: { value: 'Berlin' } });
    await click('Continue');
    expect(JSON.parse(meta.get('civic_location') ?? '')).toEqual({ country: 'DE', state: 'Berlin', city: 'Berlin' });
  });

  it('shows the microphone note on a refusal and stays', async () => {
    meta.set('user_name', 'Ada');
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: async () => Promise.reject(new DOMException('denied', 'NotAllowedError')) },
    });
    await open();
    await click('Get Started');
    await click('Continue');
    expect(step()).toBe('3');
    expect(screen.getByRole('alert').textContent).toContain('Could not access microphone');
  });

  it('in a browser a missing microphone says so, and going on without one is kept for the talk page', async () => {
    meta.set('user_name', 'Ada');
    const asked = vi.fn(async () => Promise.reject(new DOMException('no device', 'NotFoundError')));
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: asked } });
    await open();
    await click('Get Started');
    await click('Continue');
    expect(asked).toHaveBeenCalledWith({ audio: true });
    expect(step()).toBe('3');
    expect(screen.getByRole('alert').textContent).toBe('No microphone was found. Connect one and press Continue, or go on without one: you can type to Vora.');
    expect(takeNoMicrophoneAtSetup()).toBe(false);
    await click('Continue without a microphone');
    expect(step()).toBe('4');
    expect(takeNoMicrophoneAtSetup()).toBe(true);
    expect(takeNoMicrophoneAtSetup()).toBe(false);
  });

  it('in the desktop program Continue goes on to the location step without asking for the microphone', async () => {
    installFakeBridge();
    meta.set('user_name', 'Ada');
    const asked = vi.fn(async () => Promise.reject(new DOMException('no device', 'OverconstrainedError')));
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: asked } });
    try {
      await open();
      await click('Get Started');
      await click('Continue');
      expect(step()).toBe('4');
      expect(asked).not.toHaveBeenCalled();
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      uninstallFakeBridge();
    }
  });

  it('Skip ends onboarding for good, writing only the two flags and staying on the page', async () => {
    const onClose = await open();
    const storage = vi.fn();
    window.addEventListener('storage', storage);
    await click('Skip setup');
    window.removeEventListener('storage', storage);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('vora_onboarding_done')).toBe('1');
    expect([...meta.entries()]).toEqual([['onboarding_done', '1']]);
    expect(storage).toHaveBeenCalled();
    expect(screen.getByTestId('path').textContent).toBe('/profile');
  });

  it('the done step finishes and goes to the talk page', async () => {
    meta.set('user_name', 'Ada');
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: async () => ({ getTracks: () => [] }) },
    });
    const onClose = await open();
    await click('Get Started');
    await click('Continue');
    await click('Skip for now');
    await click("Got it, let's go");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('path').textContent).toBe('/talk');
  });
});
