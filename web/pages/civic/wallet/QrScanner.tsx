// A full-window camera overlay that decodes QR codes from the live picture (jsQR on every
// animation frame) and hands the first decoded text to its caller. The caller removes the
// overlay to stop the camera.

import { useEffect, useRef, useState } from 'react';
import jsQR from 'jsqr';
import { useModalLayer } from '../../../shell/page/modalLayer';

export interface QrScannerProps {
  /** Called once with the first non-empty decoded text. */
  onResult: (text: string) => void;
  /** Called by the Cancel button. */
  onClose: () => void;
}

const HINT = 'Point at a Vora QR code';
const CAMERA_MESSAGE = "Couldn't open the camera. Check camera permission in Settings.";

export function QrScanner({ onResult, onClose }: QrScannerProps) {
  const videoRef = useRef<HTMLVideoElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const resultRef = useRef(onResult);
  resultRef.current = onResult;
  const [cameraFailed, setCameraFailed] = useState(false);
  const layer = useRef<HTMLDivElement>(null);
  useModalLayer(layer);

  useEffect(() => {
    let removed = false;
    let stream: MediaStream | null = null;
    let frame = 0;

    const stopTracks = (s: MediaStream) => {
      for (const track of s.getTracks()) track.stop();
    };

    const fail = () => {
      if (!removed) setCameraFailed(true);
    };

    void (async () => {
      try {
        if (!navigator.mediaDevices?.getUserMedia) throw new Error('no camera');
        const s = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' }, audio: false });
        if (removed) {
          stopTracks(s);
          return;
        }
        stream = s;
        const video = videoRef.current;
        const canvas = canvasRef.current;
        if (!video || !canvas) return;
        video.srcObject = s;
        try {
          await video.play();
        } catch {
          fail();
          return;
        }
        if (removed) return;
        const ctx = canvas.getContext('2d', { willReadFrequently: true });
        if (!ctx) {
          fail();
          return;
        }
        const tick = () => {
          if (removed) return;
          if (video.readyState >= video.HAVE_ENOUGH_DATA && video.videoWidth > 0) {
            const w = video.videoWidth;
            const h = video.videoHeight;
            if (canvas.width !== w) canvas.width = w;
            if (canvas.height !== h) canvas.height = h;
            ctx.drawImage(video, 0, 0, w, h);
            const image = ctx.getImageData(0, 0, w, h);
            const code = jsQR(image.data, w, h, { inversionAttempts: 'dontInvert' });
            if (code && code.data) {
              resultRef.current(code.data);
              return;
            }
          }
          frame = requestAnimationFrame(tick);
        };
        frame = requestAnimationFrame(tick);
      } catch {
        fail();
      }
    })();

    return () => {
      removed = true;
      if (frame) cancelAnimationFrame(frame);
      if (stream) stopTracks(stream);
    };
  }, []);

  return (
    <div
      ref={layer}
      className="outline-none fixed inset-0 z-[80] flex flex-col items-center justify-center bg-black/95 px-6 pt-[env(safe-area-inset-top)] pb-[env(safe-area-inset-bottom)] pl-[max(1.5rem,env(safe-area-inset-left))] pr-[max(1.5rem,env(safe-area-inset-right))]"
      data-testid="qr-scanner"
      role="dialog"
      aria-modal="true"
      aria-labelledby="qr-scanner-hint"
    >
      <div className="relative aspect-square w-full max-w-[24rem] overflow-hidden rounded-2xl bg-zinc-900">
        <video ref={videoRef} className="h-full w-full object-cover" playsInline muted controls={false} />
        <div className="pointer-events-none absolute inset-8 rounded-lg border-2 border-white" />
      </div>
      <canvas ref={canvasRef} className="hidden" />
      <p className={`mt-4 text-center text-sm ${cameraFailed ? 'text-amber-400' : 'text-zinc-300'}`} id="qr-scanner-hint" data-testid="qr-scanner-hint">
        {cameraFailed ? CAMERA_MESSAGE : HINT}
      </p>
      <button type="button" onClick={onClose} className="mt-6 rounded-full border border-white/20 px-6 py-2 text-sm text-white">
        Cancel
      </button>
    </div>
  );
}

export default QrScanner;
