// Sends links that would open a new window, or that are clicked with Control or Shift, to
// the link-opening service instead of the web view.
(() => {
  const invoke = window.__ZENTROVA_IPC__.invoke;
  const outside = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(
        (node) => typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A');
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (e) {
      return;
    }
    if (!outside.includes(url.protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', {url: url.toString()});
  });
})();
