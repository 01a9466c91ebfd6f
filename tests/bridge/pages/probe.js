// Calls the bridge one command at a time and reports every answer to this page's own origin.
'use strict';

window.zenReport = function (data) {
  const body = JSON.stringify(Object.assign({origin: self.origin, href: location.href}, data));
  return fetch('/__report', {method: 'POST', body, keepalive: true}).catch(() => {});
};

window.zenCall = async function (key, args) {
  // A lone surrogate would make the report unreadable to the service: it reports U+FFFD.
  const entry = {key: key.toWellFormed()};
  try {
    const value = await window.__ZENTROVA_IPC__.invoke(key, args);
    entry.ok = true;
    entry.value = value === undefined ? '<undefined>' : value;
  } catch (error) {
    entry.ok = false;
    entry.type = typeof error;
    entry.error = typeof error === 'string' ? error : String(error && error.message);
  }
  return entry;
};

window.zenProbe = async function (label, cases) {
  const results = [];
  const bridge = typeof window.__ZENTROVA_IPC__;
  if (bridge === 'object') {
    for (const [key, args] of cases) results.push(await window.zenCall(key, args));
  }
  await window.zenReport({kind: 'probe', label, bridge, results});
  return results;
};

// A key with every character that could break an answer on its way back. It lives here, not
// in a page, where the HTML parser would end the script at "</script>".
window.zenOddKey = 'plugin:x|"\'`\\</script><!--\u2028\u2029\u0000é😀';

// What every page other than the production one tries.
window.zenGrantedCases = [
  ['plugin:notification|is_permission_granted'],
  ['plugin:notification|request_permission'],
  ['plugin:notification|notify', {options: {title: 'refused frame'}}],
];
