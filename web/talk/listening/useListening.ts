import { useEffect, useState, useSyncExternalStore } from 'react';
import { createListening, type Listening, type ListeningDeps, type ListeningSnapshot } from './listening';

/**
 * One listening machine for the page's life: keys attached on the window, everything torn down
 * when the page goes away. `deps` is read once, at mount.
 */
export function useListening(deps: ListeningDeps): { listening: Listening; snapshot: ListeningSnapshot } {
  const [listening] = useState(() => createListening(deps));
  useEffect(() => {
    const detach = listening.attachKeys(window);
    return () => {
      detach();
      listening.teardown();
    };
  }, [listening]);
  const snapshot = useSyncExternalStore(listening.subscribe, listening.getSnapshot, listening.getSnapshot);
  return { listening, snapshot };
}
