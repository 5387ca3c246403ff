import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToast } from './ToastContext';
import { TOAST_FADE_MS, TOAST_VISIBLE_MS, ToastProvider } from './ToastProvider';

function Raise({ message, type }: { message: string; type: 'success' | 'error' | 'info' }) {
  const { toast } = useToast();
  return <button onClick={() => toast({ message, type })}>raise {message}</button>;
}

describe('ToastProvider', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows a notice, hides it after 3,000 ms and removes it 300 ms later', () => {
    render(
      <ToastProvider>
        <Raise message="Saved" type="success" />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText('raise Saved'));
    const notice = screen.getByRole('status');
    expect(notice.textContent).toContain('Saved');
    expect(notice.style.borderLeft).toContain('rgb(16, 185, 129)');

    act(() => {
      vi.advanceTimersByTime(TOAST_VISIBLE_MS - 1);
    });
    expect(notice.style.opacity).toBe('1');
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(notice.style.opacity).toBe('0');
    act(() => {
      vi.advanceTimersByTime(TOAST_FADE_MS);
    });
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('stacks notices by type and dismisses one on its button', () => {
    render(
      <ToastProvider>
        <Raise message="Oops" type="error" />
        <Raise message="FYI" type="info" />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText('raise Oops'));
    fireEvent.click(screen.getByText('raise FYI'));
    expect(screen.getAllByRole('status').map((n) => n.dataset.toastType)).toEqual(['error', 'info']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss' })[0]!);
    act(() => {
      vi.advanceTimersByTime(TOAST_FADE_MS);
    });
    expect(screen.getAllByRole('status').map((n) => n.textContent)).toEqual(['FYI×']);
  });
});
