import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ToastContext, type ToastRequest, type ToastType } from './ToastContext';

/** How long a notice shows, and how long it takes to fade before it is removed. */
export const TOAST_VISIBLE_MS = 3000;
export const TOAST_FADE_MS = 300;

const BORDER: Record<ToastType, string> = {
  success: '#10b981',
  error: '#ef4444',
  info: 'rgba(255,255,255,0.4)',
};

interface Toast extends ToastRequest {
  id: number;
  hiding: boolean;
}

/** Shows notices in a stack at the bottom centre of the window. */
export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const nextId = useRef(1);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const later = useCallback((ms: number, fn: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      fn();
    }, ms);
    timers.current.add(timer);
  }, []);

  const hide = useCallback(
    (id: number) => {
      setToasts((list) => list.map((t) => (t.id === id ? { ...t, hiding: true } : t)));
      later(TOAST_FADE_MS, () => setToasts((list) => list.filter((t) => t.id !== id)));
    },
    [later],
  );

  const toast = useCallback(
    ({ message, type }: ToastRequest) => {
      const id = nextId.current++;
      setToasts((list) => [...list, { id, message, type, hiding: false }]);
      later(TOAST_VISIBLE_MS, () => hide(id));
    },
    [hide, later],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const api = useMemo(() => ({ toast }), [toast]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      {toasts.length > 0 && (
        <div className="pointer-events-none fixed inset-x-0 bottom-6 z-[100] flex flex-col items-center gap-2 px-4">
          {toasts.map((t) => (
            <div
              key={t.id}
              role="status"
              data-toast-type={t.type}
              className="pointer-events-auto flex max-w-md items-center gap-3 rounded-lg bg-neutral-900/95 px-4 py-3 text-sm text-white shadow-lg transition-opacity duration-300"
              style={{ borderLeft: `3px solid ${BORDER[t.type]}`, opacity: t.hiding ? 0 : 1 }}
            >
              <span className="flex-1">{t.message}</span>
              <button
                type="button"
                aria-label="Dismiss"
                className="text-white/50 hover:text-white"
                onClick={() => hide(t.id)}
              >
                ×
              </button>
            </div>
          ))}
        </div>
      )}
    </ToastContext.Provider>
  );
}
