import { afterEach, describe, expect, it } from 'vitest';
import { takesPrerendered } from './prerendered';

const HEAD = `
  <title data-page-head>FAQ</title>
  <meta data-page-head name="description" content="the page's">
  <template data-shell-head><title data-shell-head>Vora</title></template>
  <meta name="theme-color" content="#000">
  <template data-shell-head><meta data-shell-head name="description" content="site-wide"></template>`;

function page(prerendered: boolean, unfit: boolean): HTMLElement {
  document.head.innerHTML = HEAD;
  document.body.innerHTML = `<div id="root"${prerendered ? ' data-prerendered' : ''}><main>built</main></div>`;
  document.documentElement.toggleAttribute('data-prerender-unfit', unfit);
  return document.getElementById('root')!;
}
const headEntries = () => [...document.head.children].map((el) => `${el.tagName.toLowerCase()}:${el.getAttribute('content') ?? el.textContent}`);

afterEach(() => {
  document.head.innerHTML = '';
  document.body.innerHTML = '';
  document.documentElement.removeAttribute('data-prerender-unfit');
});

describe('the boot and markup written at build time', () => {
  it('hydrates markup that fits the visitor and changes nothing', () => {
    const root = page(true, false);
    expect(takesPrerendered(root)).toBe(true);
    expect(root.innerHTML).toBe('<main>built</main>');
    expect(document.head.querySelectorAll('template')).toHaveLength(2);
  });

  it('gives a visitor it does not fit the plain document shell: no markup, no page entries, the defaults back', () => {
    const root = page(true, true);
    expect(takesPrerendered(root)).toBe(false);
    expect(root.childNodes).toHaveLength(0);
    expect(root.hasAttribute('data-prerendered')).toBe(false);
    expect(document.documentElement.hasAttribute('data-prerender-unfit')).toBe(false);
    expect(headEntries()).toEqual(['title:Vora', 'meta:#000', 'meta:site-wide']);
  });

  it('renders afresh into a root that holds no built markup', () => {
    const root = page(false, false);
    expect(takesPrerendered(root)).toBe(false);
    expect(root.innerHTML).toBe('<main>built</main>');
  });
});
