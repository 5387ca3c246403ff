import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { useRefValue } from './useRefValue';

let frames: FrameRequestCallback[] = [];
beforeEach(() => {
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
  vi.stubGlobal('cancelAnimationFrame', () => {});
});
afterEach(() => vi.unstubAllGlobals());

function frame() {
  const due = frames;
  frames = [];
  act(() => due.forEach((cb) => cb(0)));
}

it('follows the holder once per frame and renders again only when the value changed', () => {
  const ref = { current: 0.3 };
  let renders = 0;
  function Probe() {
    renders++;
    return <span data-testid="v">{useRefValue(ref)}</span>;
  }
  const view = render(<Probe />);
  expect(view.getByTestId('v').textContent).toBe('0.3');
  frame();
  const settled = renders;
  ref.current = 0.45;
  ref.current = 0.5; // two writes within one frame: one render
  frame();
  expect(view.getByTestId('v').textContent).toBe('0.5');
  expect(renders).toBe(settled + 1);
  frame();
  frame();
  expect(renders).toBe(settled + 1);
  view.unmount();
  expect(() => frame()).not.toThrow();
});
