import { isRouteErrorResponse, useRouteError } from 'react-router';
import { AppErrorScreen } from './AppErrorScreen';

export function errorMessage(error: unknown): string {
  if (isRouteErrorResponse(error)) return `${error.status} ${error.statusText}`.trim();
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The root route's error element: a page that fails to render (or to load) ends here. */
export function ErrorBoundary() {
  const error = useRouteError();
  const stack = (error as { componentStack?: unknown } | null)?.componentStack;
  if (typeof stack === 'string') console.error('[ErrorBoundary] render crash:', error, stack);
  else console.error('[ErrorBoundary] render crash:', error);
  return <AppErrorScreen message={errorMessage(error)} />;
}
