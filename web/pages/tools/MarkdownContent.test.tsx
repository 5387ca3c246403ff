import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import MarkdownContent from './MarkdownContent';

describe('MarkdownContent', () => {
  it('renders GitHub-flavoured Markdown with read-only task boxes and tables', () => {
    const { container } = render(
      <MarkdownContent content={'# Title\n\n- [x] done\n- [ ] open\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ **bold**'} className="doc" />,
    );
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Title');
    const boxes = screen.getAllByRole('checkbox') as HTMLInputElement[];
    expect(boxes.map((b) => [b.checked, b.disabled])).toEqual([
      [true, true],
      [false, true],
    ]);
    expect(screen.getByRole('table')).toBeTruthy();
    expect(container.querySelector('del')?.textContent).toBe('gone');
    expect(container.firstElementChild?.classList.contains('doc')).toBe(true);
  });

  it.each([
    ['[ok](https://example.org/a)', 'https://example.org/a'],
    ['[plain](http://example.org/)', 'http://example.org/'],
    ['[js](javascript:alert(1))', null],
    ['[data](data:text/html,<b>x</b>)', null],
    ['[rel](/documents/1)', null],
    ['<https://example.org/auto>', 'https://example.org/auto'],
  ])('%s keeps a link only for http and https', (md, href) => {
    const { container } = render(<MarkdownContent content={md} />);
    const a = container.querySelector('a');
    expect(a?.getAttribute('href') ?? null).toBe(href);
    if (a) expect(a.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('never renders raw HTML', () => {
    const { container } = render(<MarkdownContent content={'<img src=x onerror="alert(1)"><script>alert(2)</script>\n\ntext <b>bold</b>'} />);
    expect(container.querySelector('img, script, b')).toBeNull();
  });
});
