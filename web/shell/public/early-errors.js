/* global window, location, navigator, fetch, requestIdleCallback, setTimeout */
// Reports errors that happen before the application boots: queues them and posts each batch to
// /api/dev/log on this origin. A page may include it ahead of its entry module. Entries carry
// the page's origin and path only: a query can hold a sign-in token.
(function () {
  var queue = [];
  var scheduled = false;

  function pageAddress() {
    try {
      return location.origin + location.pathname;
    } catch {
      return '';
    }
  }

  function flush() {
    scheduled = false;
    if (queue.length === 0) return;
    var batch = queue.splice(0, queue.length);
    try {
      fetch('/api/dev/log', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ batch: batch }),
        keepalive: true,
      }).catch(function () {});
    } catch {
      // reporting must never fail the page
    }
  }

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    if (typeof requestIdleCallback === 'function') requestIdleCallback(flush, { timeout: 500 });
    else setTimeout(flush, 200);
  }

  function add(entry) {
    queue.push(entry);
    schedule();
  }

  window.addEventListener('error', function (event) {
    var message = event.message || 'Script error';
    if (event.filename) message += ' [' + event.filename + ':' + event.lineno + ']';
    var entry = {
      level: 'error',
      message: message,
      url: pageAddress(),
      ts: Date.now(),
      ctx: { type: 'onerror', filename: event.filename, lineno: event.lineno, colno: event.colno },
    };
    if (event.error && event.error.stack) entry.stack = String(event.error.stack);
    add(entry);
  });

  window.addEventListener('unhandledrejection', function (event) {
    var message = 'Unhandled promise rejection';
    var stack;
    try {
      var reason = event.reason;
      if (reason !== undefined && reason !== null) {
        message = reason.message ? String(reason.message) : String(reason);
        if (reason.stack) stack = String(reason.stack);
      }
    } catch {
      // a reason that cannot be read keeps the generic message
    }
    var entry = { level: 'error', message: message, url: pageAddress(), ts: Date.now(), ctx: { type: 'unhandledrejection' } };
    if (stack) entry.stack = stack;
    add(entry);
  });

  add({ level: 'info', message: 'early-errors.js loaded on ' + navigator.userAgent, url: pageAddress(), ts: Date.now() });
})();
