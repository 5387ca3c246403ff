// The HTML file of a page rendered at build time: the document shell (index.html as built) with
// the page's own head entries in place of the site-wide defaults it replaces, the modules the
// page needs named for early loading, a check of the visitor, the page's markup in the root, and
// the entry module started once that markup is drawn.

import { PAGE_HEAD_ATTR, PRERENDERED_ATTR, SHELL_HEAD_ATTR, UNFIT_ATTR } from '../../shell/boot/prerendered';
import type { ShellHeadScope } from '../shellHead';

/** What the check in the page's head needs to tell whether the markup fits the visitor. */
export interface VisitorFacts {
  locales: readonly string[];
  defaultLocale: string;
  /** Local storage key of the chosen language. */
  localeKey: string;
  /** Local storage key of the access token (signed in while it is not empty). */
  tokenKey: string;
}

export interface PrerenderedPage {
  /** The route, "/legal/terms". */
  path: string;
  /** React's output: hoisted head elements first, then the root's markup. */
  html: string;
  scope: ShellHeadScope | null;
}

export interface PagePreloads {
  /** Module scripts the page's route loads, as addresses ("/assets/Faq-x.js"). */
  scripts: readonly string[];
  /** Their style sheets. */
  styles: readonly string[];
}

/** The file a page is written to, below the web root: "/legal/terms" gives "legal/terms.html". */
export function pageFileName(path: string): string {
  const trimmed = path.replace(/^\/+|\/+$/g, '');
  if (!trimmed || trimmed.split('/').some((part) => part === '.' || part === '..' || !/^[\w.-]+$/.test(part))) {
    throw new Error(`no page file for the path "${path}"`);
  }
  return `${trimmed}.html`;
}

// React puts a page's head elements (title, meta, link) before the markup when it renders
// without a document. It escapes "<" in text and ">" in attribute values, so neither ends a tag early.
const HOISTED_ELEMENT = /^(?:<title\b[^>]*>[^<]*<\/title>|<(?:meta|link|base)\b[^>]*>)/;

/** React's output split into the head elements it hoisted and the markup of the root. */
export function splitHoisted(html: string): { head: string[]; body: string } {
  const head: string[] = [];
  let rest = html;
  for (let found = HOISTED_ELEMENT.exec(rest); found; found = HOISTED_ELEMENT.exec(rest)) {
    head.push(found[0]);
    rest = rest.slice(found[0].length);
  }
  return { head, body: rest };
}

/** A value as a script literal that cannot end the script element it stands in. */
function literal(value: unknown): string {
  return JSON.stringify(value).replace(/</g, '\\u003c');
}

/**
 * The script that runs in the page's head before the markup is drawn. The markup fits a visitor
 * outside the desktop host, signed out, reading English and at the page's own address; for any
 * other it marks the document, and the style beside it keeps the root hidden until the boot
 * renders afresh. The language is decided as the front end decides it: the stored choice, else
 * the browser language's primary subtag, else the default; an unknown one gives the default, and
 * storage that refuses access gives the default and no token.
 */
export function visitorCheck(path: string, facts: VisitorFacts): string {
  return `(function () {
  var locale = ${literal(facts.defaultLocale)}, token = null;
  try {
    var store = window.localStorage;
    var stored = store ? store.getItem(${literal(facts.localeKey)}) : null;
    var browser = String(navigator.language || '').split('-')[0];
    locale = stored !== null ? stored : browser || ${literal(facts.defaultLocale)};
    token = store ? store.getItem(${literal(facts.tokenKey)}) : null;
  } catch (e) {
    locale = ${literal(facts.defaultLocale)};
    token = null;
  }
  if (${literal(facts.locales)}.indexOf(locale) < 0) locale = ${literal(facts.defaultLocale)};
  var fits = !window.__VORA_HOST__ && !token && locale === ${literal(facts.defaultLocale)} &&
    location.pathname.replace(/\\/+$/, '') === ${literal(path)};
  if (!fits) document.documentElement.setAttribute(${literal(UNFIT_ATTR)}, '');
})();`;
}

/**
 * The script at the end of the body that starts the entry module, and fetches the modules the
 * page's route loads beside it, once the browser has painted the page's markup: the page is
 * there to be read, and its links work before any script runs, so what the first paint needs
 * (the document and its style sheets) comes first. It starts at once where nothing will be
 * painted (a document not shown, or markup that does not fit the visitor), after a frame where
 * the browser reports no paint times, and in any case after `latestMs`.
 */
export function entryStarter(entry: string, modules: readonly string[], latestMs = 3000): string {
  return `(function () {
  var started = false;
  function start() {
    if (started) return;
    started = true;
    ${literal(modules)}.forEach(function (href) {
      var link = document.createElement('link');
      link.rel = 'modulepreload';
      link.crossOrigin = '';
      link.href = href;
      document.head.appendChild(link);
    });
    var script = document.createElement('script');
    script.type = 'module';
    script.crossOrigin = '';
    script.src = ${literal(entry)};
    document.head.appendChild(script);
  }
  if (document.visibilityState === 'hidden' || document.documentElement.hasAttribute(${literal(UNFIT_ATTR)})) return start();
  document.addEventListener('visibilitychange', start);
  setTimeout(start, ${latestMs});
  var types = window.PerformanceObserver && PerformanceObserver.supportedEntryTypes;
  if (!types || types.indexOf('paint') < 0) {
    requestAnimationFrame(function () { setTimeout(start, 0); });
    return;
  }
  new PerformanceObserver(function (list) {
    var painted = list.getEntries().some(function (entry) { return entry.name === 'first-contentful-paint'; });
    if (painted) setTimeout(start, 0);
  }).observe({ type: 'paint', buffered: true });
})();`;
}

// The document shell's default entries: its title and its meta elements marked data-shell-head.
const SHELL_ENTRY = /<title\b[^>]*\bdata-shell-head\b[^>]*>[\s\S]*?<\/title>|<meta\b[^>]*\bdata-shell-head\b[^>]*>/g;
const EMPTY_ROOT = /<div id="root"><\/div>/;
const ENTRY_SCRIPT = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
const BODY_END = /<\/body>/;
const HEAD_END = /<\/head>/;

/** The one place of `pattern` in the document shell, which the page's file changes. */
function only(template: string, pattern: RegExp, what: string): RegExpExecArray {
  const found = [...template.matchAll(new RegExp(pattern, 'g'))];
  if (found.length !== 1) throw new Error(`the document shell holds ${found.length} ${what}, not one`);
  return found[0]!;
}

export function prerenderedDocument(
  template: string,
  page: PrerenderedPage,
  preloads: PagePreloads,
  facts: VisitorFacts,
): string {
  const { head, body } = splitHoisted(page.html);
  if (!template.match(SHELL_ENTRY)) throw new Error('the document shell holds no default head entries');
  only(template, EMPTY_ROOT, 'empty root elements');
  only(template, BODY_END, 'body ends');
  only(template, HEAD_END, 'head ends');
  const entryModule = only(template, ENTRY_SCRIPT, 'entry scripts')[1]!;

  const replaced = (entry: string) => page.scope === 'all' || (page.scope === 'title' && entry.startsWith('<title'));
  const check = `<script>${visitorCheck(page.path, facts)}</script><style>html[${UNFIT_ATTR}] #root{display:none}</style>`;
  let first = true;
  let out = template.replace(SHELL_ENTRY, (entry) => {
    const held = replaced(entry) ? `<template ${SHELL_HEAD_ATTR}>${entry}</template>` : entry;
    if (!first) return held;
    first = false;
    // The page's own entries come first, before any default held inert; marked, so that a
    // visitor they do not fit gets the plain document shell back.
    const own = head.map((element) => element.replace(/^<\w+/, (tag) => `${tag} ${PAGE_HEAD_ATTR}`));
    return `${check}\n    ${own.join('')}\n    ${held}`;
  });
  // The style sheets of the route's modules are needed for the first paint, after the entry's
  // own; the scripts start after it.
  const styles = preloads.styles.map((href) => `<link rel="stylesheet" crossorigin href="${href}">\n  `);
  out = out.replace(ENTRY_SCRIPT, '').replace(HEAD_END, () => `${styles.join('')}</head>`);
  out = out.replace(BODY_END, () => `  <script>${entryStarter(entryModule, preloads.scripts)}</script>\n  </body>`);
  return out.replace(EMPTY_ROOT, () => `<div id="root" ${PRERENDERED_ATTR}>${body}</div>`);
}
