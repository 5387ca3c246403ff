import { act, render, renderHook, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { compactNumber, distinctSorted, FilterSelect, Pager, usePaged } from './widgets';

const items = (n: number) => Array.from({ length: n }, (_, i) => i);

describe('studio list widgets', () => {
  it.each([
    [120, 0, '1–50 of 120 variants', '1 / 3'],
    [120, 1, '51–100 of 120 variants', '2 / 3'],
    [120, 2, '101–120 of 120 variants', '3 / 3'],
    [51, 1, '51–51 of 51 variants', '2 / 2'],
  ])('pager over %i items on page %i reads %s', (total, page, range, pageText) => {
    const { container } = render(<Pager page={page} pageCount={Math.ceil(total / 50)} total={total} onPage={() => {}} unit="variants" />);
    expect(container.querySelector('[data-range]')?.textContent).toBe(range);
    expect(container.querySelector('[data-page]')?.textContent).toBe(pageText);
    const [prev, next] = screen.getAllByRole('button') as [HTMLButtonElement, HTMLButtonElement];
    expect([prev.disabled, next.disabled]).toEqual([page === 0, page === Math.ceil(total / 50) - 1]);
  });

  it('shows no pager for a single page', () => {
    const { container } = render(<Pager page={0} pageCount={1} total={50} onPage={() => {}} />);
    expect(container.innerHTML).toBe('');
  });

  it('pages by 50, returns to the first page on a new filter and caps a page past the end', () => {
    const { result, rerender } = renderHook(({ list, key }) => usePaged(list, key), { initialProps: { list: items(120), key: 'a' } });
    expect(result.current).toMatchObject({ page: 0, pageCount: 3, total: 120 });
    act(() => result.current.setPage(2));
    expect(result.current.pageItems).toEqual(items(120).slice(100));
    rerender({ list: items(120), key: 'b' });
    expect(result.current.page).toBe(0);
    act(() => result.current.setPage(2));
    rerender({ list: items(60), key: 'b' });
    expect(result.current).toMatchObject({ page: 1, pageCount: 2 });
    rerender({ list: [], key: 'b' });
    expect(result.current).toMatchObject({ page: 0, pageCount: 1, total: 0, pageItems: [] });
  });

  it('filter drop-down: "" means all, option texts capitalised', () => {
    const { container } = render(
      <FilterSelect value="" onChange={() => {}} allLabel="All hooks" options={[{ value: 'joke', label: 'joke' }, { value: 'fact', label: 'fact' }]} />,
    );
    expect([...container.querySelectorAll('option')].map((o) => [o.value, o.textContent])).toEqual([
      ['', 'All hooks'],
      ['joke', 'Joke'],
      ['fact', 'Fact'],
    ]);
  });

  it('distinct values in character-code order, without empties', () => {
    expect(distinctSorted([{ e: 'warm' }, { e: '' }, { e: 'Awe' }, {}, { e: 'awe' }, { e: 'warm' }], (x: { e?: string }) => x.e)).toEqual(['Awe', 'awe', 'warm']);
  });

  it.each([
    [0, '0'],
    [999.4, '999'],
    [999.5, '1k'],
    [1500, '1.5k'],
    [2000, '2k'],
    [12_500, '12.5k'],
    [1_200_000, '1.2M'],
    [3_000_000, '3M'],
  ])('compactNumber(%d) is %s', (n, text) => {
    expect(compactNumber(n)).toBe(text);
  });
});
