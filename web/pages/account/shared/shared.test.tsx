import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../../shell/bridge/fake';
import { EmptyState } from './EmptyState';
import { PageTabs } from './PageTabs';
import { openExternal } from './openExternal';
import * as navigate from './navigate';

const TABS = [
  { id: 'a', label: 'First' },
  { id: 'b', label: 'Second' },
];

describe('PageTabs', () => {
  it('marks only the active tab and reports every click, the active one included', () => {
    const onChange = vi.fn();
    const { container } = render(<PageTabs tabs={TABS} active="b" onChange={onChange} className="px-4" />);
    const [first, second] = screen.getAllByRole('tab') as [HTMLElement, HTMLElement];
    expect([first.className.includes('text-white'), second.className.includes('text-white')]).toEqual([false, true]);
    expect(container.querySelectorAll('[data-underline]')).toHaveLength(1);
    expect(second.querySelector('[data-underline]')).not.toBeNull();
    expect(container.firstElementChild?.className).toBe('relative mb-8 px-4');
    fireEvent.click(second);
    fireEvent.click(first);
    expect(onChange.mock.calls).toEqual([['b'], ['a']]);
  });

  it('leaves every tab inactive when the active id matches none', () => {
    const { container } = render(<PageTabs tabs={TABS} active="zzz" onChange={() => {}} />);
    expect(screen.getAllByRole('tab').map((t) => t.getAttribute('aria-selected'))).toEqual(['false', 'false']);
    expect(container.querySelector('[data-underline]')).toBeNull();
  });
});

describe('EmptyState', () => {
  it.each([
    ['title only', {}, 1, false],
    ['empty description', { description: '' }, 1, false],
    ['description and action', { description: 'More', action: { label: 'Go', onClick: () => {} } }, 2, true],
  ])('%s', (_name, extra, lines, hasButton) => {
    const { container } = render(<EmptyState title="Nothing" {...extra} />);
    expect(container.querySelectorAll('p')).toHaveLength(lines);
    expect(container.querySelector('button') !== null).toBe(hasButton);
  });

  it('calls the action on a click', () => {
    const onClick = vi.fn();
    render(<EmptyState title="Nothing" action={{ label: 'Generate', onClick }} />);
    fireEvent.click(screen.getByRole('button', { name: 'Generate' }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('openExternal', () => {
  let leave: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    leave = vi.spyOn(navigate, 'leavePage').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    delete (window as { __VORA_HOST__?: unknown }).__VORA_HOST__;
    delete (window as { __VORA_FAKE_HOST__?: unknown }).__VORA_FAKE_HOST__;
  });

  it('navigates the page outside the host', async () => {
    await openExternal('https://example.org/pay');
    expect(leave).toHaveBeenCalledWith('https://example.org/pay');
  });

  it('hands the address to the host opener and stays on the page', async () => {
    const host = installFakeBridge({ answers: { 'plugin:opener|open_url': { value: null } } });
    await openExternal('mailto:help@example.org');
    expect(host.calls).toEqual([{ cmd: 'plugin:opener|open_url', args: { url: 'mailto:help@example.org' } }]);
    expect(leave).not.toHaveBeenCalled();
  });

  it('falls back to navigating when the host opener fails, without rejecting', async () => {
    installFakeBridge({ answers: { 'plugin:opener|open_url': { error: 'Not allowed to open url' } } });
    await expect(openExternal('tel:+15550100')).resolves.toBeUndefined();
    expect(leave).toHaveBeenCalledWith('tel:+15550100');
  });

  it.each(['javascript:alert(1)', ' JavaScript:alert(1)', 'data:text/html,<b>x</b>', 'file:///etc/passwd', '/wallet', 'vora://auth/callback', ''])(
    'drops %j in and out of the host',
    async (url) => {
      await openExternal(url);
      const host = installFakeBridge({ answers: { 'plugin:opener|open_url': { value: null } } });
      await openExternal(url);
      expect(host.calls).toEqual([]);
      expect(leave).not.toHaveBeenCalled();
    },
  );
});
