import { createContext, useContext } from 'react';

export type ToastType = 'success' | 'error' | 'info';

export interface ToastRequest {
  message: string;
  type: ToastType;
}

export interface ToastApi {
  toast(request: ToastRequest): void;
}

/** Offered by ToastProvider; outside one, toasts go nowhere. */
export const ToastContext = createContext<ToastApi>({ toast: () => {} });

export function useToast(): ToastApi {
  return useContext(ToastContext);
}
