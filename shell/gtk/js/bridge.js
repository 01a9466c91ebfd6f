// The page's side of the script bridge: window.__ZENTROVA_IPC__.invoke(key, args) sends a
// command and returns a promise of its answer. Messages travel as DOM events on window to
// a relay in a private script world, the only place that can reach the native handler.
(() => {
  if (Object.prototype.hasOwnProperty.call(window, '__ZENTROVA_IPC__')) return;
  // Taken now, before the page's own scripts could replace them.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  const listen = EventTarget.prototype.addEventListener.bind(window);
  const Custom = CustomEvent;
  const pending = new Map();
  let next = 1;

  listen('zentrova:ipc-reply', (event) => {
    let message;
    try {
      message = parse(event.detail);
    } catch (e) {
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) {
      let value;
      try {
        value = parse(message.json);
      } catch (e) {
        call.reject(String(e));
        return;
      }
      call.resolve(value);
    } else {
      call.reject(message.error);
    }
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = next++;
      let detail;
      try {
        detail = stringify({id, cmd: String(cmd), args: args === undefined ? {} : args});
      } catch (e) {
        reject(String(e));
        return;
      }
      pending.set(id, {resolve, reject});
      dispatch(new Custom('zentrova:ipc-request', {detail}));
    });
  }

  Object.defineProperty(window, '__ZENTROVA_IPC__', {
    value: Object.freeze({invoke}),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
