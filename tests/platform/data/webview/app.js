// Exercises the native channel: posts messages, answers scripts evaluated by native code and
// fetches resources through the private origin.
(function () {
  const post = (text) => window.webkit.messageHandlers.revura.postMessage(text);

  const fnv1a = (bytes) => {
    let hash = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i)
      hash = Math.imul(hash ^ bytes[i], 0x01000193) >>> 0;
    return hash >>> 0;
  };

  window.__echo = (value) => post('echo:' + value);

  post('hello:' + location.origin + ':' + (window.__documentStart || 'missing') + ':' + navigator.userAgent);

  fetch('/big.bin')
    .then((response) => response.arrayBuffer())
    .then((buffer) => {
      const bytes = new Uint8Array(buffer);
      post('big:' + bytes.length + ':' + fnv1a(bytes));
      document.getElementById('status').textContent = 'fetched ' + bytes.length + ' bytes through the plug-in';
    })
    .catch((error) => post('big-failed:' + error));

  // Another host under our scheme is not ours: it must fail without reaching the plug-in.
  fetch('revura://dedivu.local.example/x.js')
    .then((response) => post('foreign:answered:' + response.status))
    .catch(() => post('foreign:rejected'));

  fetch('/missing.txt')
    .then((response) => post('missing:answered:' + response.status))
    .catch(() => post('missing:rejected'));
})();
