// Replaces the page's Notification with one that posts native notifications through the
// notification service. Runs at the start of every document, before the page's scripts.
(() => {
  const invoke = window.__ZENTROVA_IPC__.invoke;
  let permission = 'default';
  let settingPermission = false;

  // Writes through our own function's setter, even if the page has since replaced
  // window.Notification with something else.
  function setPermission(value) {
    settingPermission = true;
    try {
      Notification.permission = value;
    } finally {
      settingPermission = false;
    }
  }

  function Notification(title, options) {
    const object = options || {};
    object.title = title;
    Object.freeze(object);
    invoke('plugin:notification|notify', {options: object});
  }

  Notification.requestPermission = function requestPermission() {
    return invoke('plugin:notification|request_permission').then((answer) => {
      setPermission(answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer);
      return answer;
    });
  };

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: () => permission,
    set: (value) => {
      if (!settingPermission) throw new Error('Readonly property');
      permission = value;
    },
  });

  window.Notification = Notification;

  invoke('plugin:notification|is_permission_granted').then(
      (granted) => setPermission(granted === true ? 'granted' : granted === false ? 'denied' : 'default'),
      () => {});
})();
