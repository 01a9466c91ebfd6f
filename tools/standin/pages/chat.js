'use strict';

(function () {
  const desktop = window.__ZENTROVA_DESKTOP__ === true;
  const byId = (id) => document.getElementById(id);

  // Reports go to the page's own origin, which a strict connect-src still allows.
  function report(data) {
    const body = JSON.stringify(Object.assign({ page: location.pathname, href: location.href }, data));
    fetch('/__report', { method: 'POST', body: body, keepalive: true }).catch(() => {});
  }

  function status(text) {
    byId('status').textContent = text;
  }

  function addMessage(role, text) {
    const item = document.createElement('li');
    item.className = role;
    item.textContent = text;
    byId('messages').appendChild(item);
    item.scrollIntoView({ block: 'end' });
  }

  byId('desktop').textContent = desktop ? 'desktop app' : 'browser';
  report({ kind: 'load', desktop: desktop, session: byId('session').textContent });

  byId('composer').addEventListener('submit', (event) => {
    event.preventDefault();
    const input = byId('input');
    const text = input.value.trim();
    if (!text) return;
    input.value = '';
    addMessage('user', text);
    setTimeout(() => {
      addMessage('assistant', 'You said: "' + text + '". This is a canned reply from the local stand-in.');
    }, 150);
  });

  byId('notify').addEventListener('click', () => {
    const show = () => {
      try {
        new Notification('New message', { body: 'Hello from Zentrova' });
        status('Notification sent');
        report({ kind: 'notify', ok: true });
      } catch (error) {
        status('Notification failed: ' + error);
        report({ kind: 'notify', ok: false, error: String(error) });
      }
    };
    // A plain browser needs permission first; the app's own Notification does not.
    if (!desktop && typeof Notification !== 'undefined' && Notification.permission === 'default' &&
        Notification.requestPermission) {
      Notification.requestPermission().then(show, show);
    } else {
      show();
    }
  });
})();
