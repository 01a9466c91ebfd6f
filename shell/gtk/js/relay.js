// Runs in the bridge's private script world, in every frame. The page cannot see or
// change anything here; the frame's origin and URL are read here, never taken from the
// page's message.
(() => {
  const handler = window.webkit.messageHandlers.zentrova;
  const answer = (reply) => window.dispatchEvent(
      new CustomEvent('zentrova:ipc-reply', {detail: JSON.stringify(reply)}));
  window.addEventListener('zentrova:ipc-request', (event) => {
    if (typeof event.detail !== 'string') return;
    let id;
    try {
      id = JSON.parse(event.detail).id;
    } catch (e) {
      return;
    }
    if (typeof id !== 'number') return;
    handler.postMessage({origin: self.origin, url: location.href, payload: event.detail})
        .then(
            // The shell answers {ok, text}: the JSON of the value, or the refusal's text.
            (reply) => answer(reply.ok ? {id, ok: true, json: reply.text} :
                                         {id, ok: false, error: reply.text}),
            // The engine's own failures (the page went away, an unreadable message).
            (error) => answer({
              id,
              ok: false,
              error: String(error && error.message !== undefined ? error.message : error),
            }));
  }, true);
  // The page's side holds its requests until it hears from us (see bridge.js); it may have
  // started before or after this script.
  const ready = () => window.dispatchEvent(new CustomEvent('zentrova:ipc-ready'));
  window.addEventListener('zentrova:ipc-hello', ready, true);
  ready();
})();
