/* global self */
// Service worker: turns web pushes into notifications and brings the talk page forward when
// one is clicked. It caches nothing and does not intercept requests.

// The push's data as a record. JSON gives its members; data that is not JSON becomes the body
// as plain text; no data gives an empty record.
function readPushPayload(data) {
  if (!data) return {};
  var text = data.text();
  try {
    var parsed = JSON.parse(text);
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) return parsed;
    if (typeof parsed === 'string') return { body: parsed };
  } catch {
    // not JSON: shown as text below
  }
  return { body: text };
}

function pushNotification(payload) {
  var title = payload.title;
  var body = payload.body;
  var url = payload.url;
  return {
    title: title === undefined || title === null ? 'Vora' : String(title),
    options: {
      body: body === undefined || body === null ? '' : String(body),
      icon: '/vora-logo.svg',
      badge: '/vora-logo.svg',
      tag: 'vora-response',
      renotify: true,
      data: { url: url === undefined || url === null ? '/talk' : String(url) },
    },
  };
}

self.addEventListener('push', function (event) {
  var notification = pushNotification(readPushPayload(event.data));
  event.waitUntil(self.registration.showNotification(notification.title, notification.options));
});

self.addEventListener('notificationclick', function (event) {
  event.notification.close();
  var data = event.notification.data;
  var url = data && data.url ? data.url : '/talk';
  event.waitUntil(
    self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then(function (windows) {
      for (var i = 0; i < windows.length; i++) {
        var client = windows[i];
        if (client.url.indexOf('/talk') !== -1 && 'focus' in client) return client.focus();
      }
      return self.clients.openWindow(url);
    }),
  );
});
