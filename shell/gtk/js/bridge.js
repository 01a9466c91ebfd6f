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
  const Promise_ = Promise;
  const pending = Object.create(null);
  let next = 1;

  // The engine runs the scripts of different worlds in no fixed order, so the relay may
  // not listen yet: requests wait until it has said it is there. Each side announces
  // itself when it starts and answers the other's announcement.
  let relayReady = false;
  let waiting = [];
  const send = (detail) => dispatch(new Custom('zentrova:ipc-request', {detail}));
  listen('zentrova:ipc-ready', () => {
    if (relayReady) return;
    relayReady = true;
    const queued = waiting;
    waiting = null;
    for (const detail of queued) send(detail);
  });

  listen('zentrova:ipc-reply', (event) => {
    let message;
    try {
      message = parse(event.detail);
    } catch (e) {
      return;
    }
    const call = pending[message.id];
    if (!call) return;
    delete pending[message.id];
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
    return new Promise_((resolve, reject) => {
      const id = next++;
      let detail;
      try {
        detail = stringify({id, cmd: String(cmd), args: args === undefined ? {} : args});
      } catch (e) {
        reject(String(e));
        return;
      }
      pending[id] = {resolve, reject};
      if (relayReady) {
        send(detail);
      } else {
        waiting.push(detail);
      }
    });
  }

  Object.defineProperty(window, '__ZENTROVA_IPC__', {
    value: Object.freeze({invoke}),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  dispatch(new Custom('zentrova:ipc-hello'));
})();
