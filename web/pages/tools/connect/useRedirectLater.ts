// Leaving the page a moment after a success, so that its message can be read. A page that is
// left before then (unmounted) cancels the move: the user is not taken away from where they went.

import { useCallback, useEffect, useRef } from 'react';
import { leavePage } from '../../account/shared/navigate';

export function useRedirectLater(delayMs: number): (url: string) => void {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(
    () => () => {
      clearTimeout(timer.current);
      timer.current = undefined;
    },
    [],
  );
  return useCallback(
    (url: string) => {
      clearTimeout(timer.current);
      timer.current = setTimeout(() => leavePage(url), delayMs);
    },
    [delayMs],
  );
}
