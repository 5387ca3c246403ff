import { afterEach, describe, expect, it } from 'vitest';
import { replaceShellHead, resetShellHeadForTests } from './shellHead';

const HEAD = `
  <meta charset="UTF-8">
  <title data-shell-head>Vora</title>
  <meta data-shell-head name="description" content="site-wide">
  <link rel="icon" href="/favicon.ico">
  <meta data-shell-head property="og:title" content="site-wide">`;

/** The head's elements in order, each as its tag and its name, property or text. */
const head = () =>
  [...document.head.children].map((el) => `${el.tagName.toLowerCase()}:${el.getAttribute('name') ?? el.getAttribute('property') ?? el.getAttribute('rel') ?? el.textContent ?? ''}`);

afterEach(() => {
  resetShellHeadForTests();
  document.head.innerHTML = '';
});

describe('the shell head defaults', () => {
  it('stay out while any page replacing them is shown, and come back in their places', () => {
    document.head.innerHTML = HEAD;
    const all = head();
    // A page naming only itself, then a page describing itself, shown over each other as
    // during a route change.
    const titleOnly = replaceShellHead('title');
    expect(head()).toEqual(['meta:', 'meta:description', 'link:icon', 'meta:og:title']);
    const whole = replaceShellHead('all');
    expect(head()).toEqual(['meta:', 'link:icon']);
    titleOnly();
    titleOnly(); // a second call changes nothing
    expect(head()).toEqual(['meta:', 'link:icon']);
    whole();
    expect(head()).toEqual(all);
    // Found once: the same entries go out again.
    const again = replaceShellHead('all');
    expect(head()).toEqual(['meta:', 'link:icon']);
    again();
    expect(head()).toEqual(all);
  });
});

describe('the defaults a page written at build time holds inert', () => {
  it('come into the head in their places when the page first replaces them, and back when it goes', () => {
    document.head.innerHTML = `
      <meta charset="UTF-8">
      <title>Page</title>
      <template data-shell-head><title data-shell-head>Vora</title></template>
      <link rel="icon" href="/favicon.ico">
      <template data-shell-head><meta data-shell-head property="og:title" content="site-wide"></template>`;
    const restore = replaceShellHead('all');
    expect(head()).toEqual(['meta:', 'title:Page', 'link:icon']);
    restore();
    expect(head()).toEqual(['meta:', 'title:Page', 'title:Vora', 'link:icon', 'meta:og:title']);
  });
});
