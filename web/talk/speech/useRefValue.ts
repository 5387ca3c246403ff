import { useEffect, useState } from 'react';

/**
 * The current value of a mutable holder, read once per animation frame; the component renders
 * again only when the value changed since the last frame.
 */
export function useRefValue<T>(ref: { readonly current: T }): T {
  const [value, setValue] = useState<T>(ref.current);
  useEffect(() => {
    let last: T | number = -1;
    let frame = 0;
    const read = () => {
      const next = ref.current;
      if (!Object.is(next, last)) {
        last = next;
        setValue(() => next);
      }
      frame = requestAnimationFrame(read);
    };
    frame = requestAnimationFrame(read);
    return () => cancelAnimationFrame(frame);
  }, [ref]);
  return value;
}
