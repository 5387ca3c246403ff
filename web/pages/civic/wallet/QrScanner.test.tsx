import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QrScanner } from './QrScanner';

function fakeStream() {
  const track = { stop: vi.fn() };
  return { track, stream: { getTracks: () => [track] } as unknown as MediaStream };
}

function withCamera(getUserMedia: () => Promise<MediaStream>) {
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: vi.fn(getUserMedia) } });
  return navigator.mediaDevices.getUserMedia as unknown as ReturnType<typeof vi.fn>;
}

afterEach(() => {
  cleanup();
  Reflect.deleteProperty(navigator, 'mediaDevices');
});

describe('QrScanner', () => {
  it('asks for the rear camera without audio and shows the camera message when refused', async () => {
    const gum = withCamera(() => Promise.reject(new DOMException('denied', 'NotAllowedError')));
    const onClose = vi.fn();
    render(<QrScanner onResult={vi.fn()} onClose={onClose} />);
    expect(screen.getByTestId('qr-scanner-hint').textContent).toBe('Point at a Vora QR code');
    await act(async () => {});
    expect(gum).toHaveBeenCalledWith({ video: { facingMode: 'environment' }, audio: false });
    expect(screen.getByTestId('qr-scanner-hint').textContent).toBe("Couldn't open the camera. Check camera permission in Settings.");
    fireEvent.click(screen.getByText('Cancel'));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('stops a stream that arrives after the scanner was removed', async () => {
    const { stream, track } = fakeStream();
    let deliver: (s: MediaStream) => void = () => {};
    withCamera(() => new Promise((resolve) => (deliver = resolve)));
    const { unmount } = render(<QrScanner onResult={vi.fn()} onClose={vi.fn()} />);
    unmount();
    await act(async () => deliver(stream));
    expect(track.stop).toHaveBeenCalledOnce();
  });

  it('stops the camera when removed while playing', async () => {
    const { stream, track } = fakeStream();
    withCamera(() => Promise.resolve(stream));
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({} as unknown as CanvasRenderingContext2D);
    const { unmount } = render(<QrScanner onResult={vi.fn()} onClose={vi.fn()} />);
    await act(async () => {});
    expect(track.stop).not.toHaveBeenCalled();
    unmount();
    expect(track.stop).toHaveBeenCalledOnce();
  });
});
