// Runs in the bridge's private script world, in every frame. The page cannot see or
// change anything here; the frame's origin and URL are read here, never taken from the
// page's message.
(() => {
  const handler = window.webkit.messageHandlers.zentrova;
  window.addEventListener('zentrova:ipc-request', (event) => {
    if (typeof event.detail !== 'string') return;
    let id;
    try {
      id = JSON.parse(event.detail).id;
    } catch (e) {
      return;
    }
    if (typeof id !== 'number') return;
    const answer = (reply) =>
        window.dispatchEvent(new CustomEvent('zentrova:ipc-reply', {detail: JSON.stringify(reply)}));
    handler.postMessage({origin: self.origin, url: location.href, payload: event.detail})
        .then((json) => answer({id, ok: true, json}), (error) => answer({id, ok: false, error: String(error && error.message !== undefined ? error.message : error)}));
  }, true);
})();
