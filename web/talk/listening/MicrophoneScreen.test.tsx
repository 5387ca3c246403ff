import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MicrophoneScreen } from './MicrophoneScreen';

afterEach(() => localStorage.clear());

describe('microphone screen', () => {
  it('host form: settings and Try again', () => {
    const onOpenSettings = vi.fn();
    const onTryAgain = vi.fn();
    render(<MicrophoneScreen form="host" onOpenSettings={onOpenSettings} onTryAgain={onTryAgain} />);
    expect(screen.getByRole('alert').textContent).toContain(
      'Microphone access was denied. Open System Settings to grant Vora microphone access.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Open Microphone Settings' }));
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(onOpenSettings).toHaveBeenCalledOnce();
    expect(onTryAgain).toHaveBeenCalledOnce();
  });

  it('browser form: two lines and one button, in the chosen locale', () => {
    localStorage.setItem('vora_locale', 'de');
    const onTryAgain = vi.fn();
    render(<MicrophoneScreen form="browser" onOpenSettings={() => {}} onTryAgain={onTryAgain} />);
    const alert = screen.getByRole('alert');
    expect(alert.querySelector('br')).not.toBeNull();
    expect(alert.textContent).toContain('Mikrofonzugriff ist erforderlich.');
    expect(screen.getAllByRole('button')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Erneut versuchen' }));
    expect(onTryAgain).toHaveBeenCalledOnce();
  });

  it.each(['host', 'browser'] as const)('%s form without a microphone: the advice to connect one, and Try again only', (form) => {
    const onTryAgain = vi.fn();
    render(<MicrophoneScreen form={form} missing onOpenSettings={() => {}} onTryAgain={onTryAgain} />);
    expect(screen.getByRole('alert').textContent).toBe('No microphone was found. Connect one and try again, or type below.Try again');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(onTryAgain).toHaveBeenCalledOnce();
  });
});
