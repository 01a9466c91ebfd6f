// Drives the page's Notification the way the hosted web application does, and reports what
// the page saw to this page's own origin.
'use strict';

const report = (data) => fetch('/__report', {
  method: 'POST',
  body: JSON.stringify(Object.assign({origin: self.origin, href: location.href}, data)),
});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(predicate, ms) {
  const end = Date.now() + ms;
  while (!predicate() && Date.now() < end) await sleep(20);
}

const kOtherCommands = [
  'batch', 'cancel', 'check_permissions', 'create_channel', 'delete_channel', 'get_active',
  'get_pending', 'list_channels', 'permission_state', 'register_action_types',
  'register_listener', 'remove_active', 'show',
];

async function production() {
  const seen = {early: window.zenEarly};
  await until(() => Notification.permission !== 'default', 10000);
  seen.later = Notification.permission;
  try {
    Notification.permission = 'denied';
    seen.assign = 'no error';
  } catch (error) {
    seen.assign = {isError: error instanceof Error, message: error.message};
  }
  seen.afterAssign = Notification.permission;
  seen.enumerable = Object.keys(Notification).includes('permission');
  seen.request = await Notification.requestPermission();

  const options = {title: 'overwritten', body: 'Title argument wins'};
  const made = new Notification('N1 title wins', options);
  seen.options = {frozen: Object.isFrozen(options), title: options.title};
  seen.made = {members: Object.getOwnPropertyNames(made), close: typeof made.close};
  Notification('N2 without new', {body: 'called as a function'});
  new Notification();
  new Notification('', {body: 'N3 empty title'});
  new Notification(42, {body: 'N4 number title'});
  new Notification('N5 wrong kind', {id: 'seven'});
  new Notification('S1 default sound', {sound: 'NSUserNotificationDefaultSoundName'});
  new Notification('S2 named sound', {sound: 'bell'});
  new Notification('S3 empty sound', {sound: ''});
  new Notification('S4 nulls', {body: null, sound: null});
  new Notification('N6 the other keys', {
    icon: 'https://localhost/icon.png', id: 7, silent: true, inboxLines: ['a'], extra: {k: 1},
    attachments: [], requireInteraction: true, tag: 'unknown keys are ignored',
  });
  new Notification('N7 "</script>\u2028😀', {body: 'line one\nline two'});

  seen.others = {};
  for (const command of kOtherCommands) {
    try {
      await window.__ZENTROVA_IPC__.invoke('plugin:notification|' + command, {});
      seen.others[command] = 'resolved';
    } catch (error) {
      seen.others[command] = error;
    }
  }
  // The failed notify calls surface as unhandled rejections once their answers are in.
  await until(() => window.zenRejections.length >= 2, 5000);
  seen.rejections = window.zenRejections.slice().sort();
  await report(Object.assign({kind: 'production'}, seen));
  location.href = `https://localhost:${Number(location.port) + 1}/t/other.html`;
}

async function otherOrigin() {
  const seen = {early: window.zenEarly};
  new Notification('O1 from another origin', {body: 'must not be posted'});
  try {
    seen.request = await Notification.requestPermission();
  } catch (error) {
    seen.request = {rejected: String(error)};
  }
  await sleep(1000);
  seen.later = Notification.permission;
  await until(() => window.zenRejections.length >= 1, 5000);
  seen.rejections = window.zenRejections.slice();
  await report(Object.assign({kind: 'other-origin'}, seen));
}

(location.pathname === '/' ? production : otherOrigin)();
