// The plug-in window's page: it exercises the native interface of the plug-in. It calls the
// bound page functions, shows what they answer, receives what the plug-in sends, measures the
// page-function round trip and its own first paint, and leaves its results in the app state
// ("selfTest", "trackEcho") where a host can read them with the plug-in's saved state.
'use strict';

const loadId = `${Date.now()}-${Math.random().toString(16).slice(2)}`;
let firstPaintEpochMs = null;
const trackNamesReceived = new Map();

function show(label, value) {
  const row = document.createElement('tr');
  const name = document.createElement('th');
  const text = document.createElement('td');
  name.textContent = label;
  text.textContent = typeof value === 'string' ? value : JSON.stringify(value);
  row.append(name, text);
  document.querySelector('#facts tbody').append(row);
}

function received(what, text) {
  const item = document.createElement('li');
  item.textContent = `${what}: ${text}`;
  const list = document.getElementById('received');
  list.prepend(item);
  while (list.children.length > 8)
    list.lastChild.remove();
}

// A host drives the page through the plug-in's state, restored as a project load restores it:
// an app state whose "hostCall" {loadId, id, fn, args} names this load of the page and a call it
// has not run yet calls the page function fn (a bound one or one of the page's own below) and
// leaves how it settled in the app state ("pageCall"), so a test can reach every page function
// with arguments of any length. The outcome is one member, so the state's shallow merge never
// mixes it with an earlier one.
let lastHostCall = 0;

async function settle(promise) {
  try {
    return { resolved: (await promise) ?? null };
  } catch (error) {
    return { rejected: String(error) };
  }
}

async function runHostCall({ id, fn, args }) {
  const outcome = await settle((async () => globalThis[fn](...args))());
  await __requestStateUpdate__('pageCall', JSON.stringify({ id, outcome }));
}

// Page functions the plug-in calls.
globalThis.__receiveStateUpdate__ = (text) => {
  received('state', text);
  const state = JSON.parse(text);
  const hostCall = state && state.hostCall;
  if (hostCall && hostCall.loadId === loadId && hostCall.id > lastHostCall) {
    lastHostCall = hostCall.id;
    runHostCall(hostCall);
  }
};

// The next press on the page starts a drag of this request (a drag starts while the button is
// held); how the drag call settled goes into the app state ("dragResult") under the label. A
// request with a "text" member drags that text instead. `from` says where the page asks:
// "mousedown" on the page; "dragstart" of an element that the page itself lets the user drag
// (its handler asks for ours and leaves the page's own drag to go on, as pages do); "draggable",
// the press on such an element, whose own drag the following motion would begin as well. The
// page's own drag carries a text of its own, so a drop target that gets it shows it.
globalThis.armDrag = (request, label, from = 'mousedown') => {
  const perform = async () => {
    const result = 'text' in request ? __performTextDrag__(request.text, '') : __performDrag__(request);
    const outcome = await settle(result);
    document.querySelectorAll('.drag-handle').forEach((handle) => handle.remove());
    await __requestStateUpdate__('dragResult', JSON.stringify({ label, outcome }));
  };
  if (from === 'mousedown') {
    window.addEventListener('mousedown', perform, { once: true });
    return true;
  }
  const handle = document.createElement('div');
  handle.className = 'drag-handle';
  handle.draggable = true;
  handle.textContent = label;
  handle.addEventListener('dragstart', (event) => {
    event.dataTransfer.setData('text/plain', `the page's own drag: ${label}`);
    if (from === 'dragstart')
      perform();
  }, { once: true });
  if (from === 'draggable')
    handle.addEventListener('mousedown', perform, { once: true });
  document.body.append(handle);
  return true;
};

globalThis.__receiveTrackProperties__ = (text) => {
  received('track', text);
  const { name } = JSON.parse(text);
  if (!name)
    return;
  const count = (trackNamesReceived.get(name) || 0) + 1;
  trackNamesReceived.set(name, count);
  __requestStateUpdate__('trackEcho', JSON.stringify({ loadId, name, count }));
};

globalThis.__receiveUserFacingMessage__ = (text, isError) => received(isError ? 'error' : 'message', text);

globalThis.__editorDestroyed__ = () => {
  __log__(`Page ${loadId}: editor destroyed`, 'info');
};

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The page's clock may be coarse (WebKit rounds it to a millisecond), so the mean over all
// calls is reported beside the median.
async function measureRoundTrip(calls) {
  const times = [];
  const first = performance.now();
  for (let i = 0; i < calls; ++i) {
    const start = performance.now();
    await __getBuildNumber__();
    times.push(performance.now() - start);
  }
  return { median: median(times), mean: (performance.now() - first) / calls };
}

async function rejectionOf(promise) {
  try {
    await promise;
    return null;
  } catch (error) {
    return String(error);
  }
}

function paintedOnce() {
  return new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now())));
  });
}

async function selfTest() {
  const status = document.getElementById('status');
  firstPaintEpochMs = await paintedOnce();

  const results = {
    loadId,
    location: location.href,
    userAgent: navigator.userAgent,
    firstPaintEpochMs,
    buildNumber: await __getBuildNumber__(),
    buildVariant: await __getBuildVariant__(),
    baseUrl: await __getBaseUrlForNativeFetch__(),
    hostName: await __getHostApplicationName__(),
    state: await __getState__(),
    logWithoutArguments: await rejectionOf(__log__()),
    stateUpdateWithOneArgument: await rejectionOf(__requestStateUpdate__('only-a-key')),
    // Half of a split emoji: JSON.stringify escapes it as a lone surrogate.
    undecodableCall: await rejectionOf(__getBuildNumber__('\ud83d')),
    boundFunctions: Object.getOwnPropertyNames(globalThis)
      .filter((name) => /^__\w+__$/.test(name) && typeof globalThis[name] === 'function' && String(globalThis[name]).includes('_fnBindings')),
  };
  const roundTrip = await measureRoundTrip(200);
  results.roundTripMedianMs = roundTrip.median;
  results.roundTripMeanMs = roundTrip.mean;

  for (const [label, value] of Object.entries(results))
    if (label !== 'state' && label !== 'boundFunctions')
      show(label, value);

  await __log__(`Page ${loadId}: page-function round trip over 200 calls: median ${results.roundTripMedianMs.toFixed(3)} ms, mean ${results.roundTripMeanMs.toFixed(3)} ms`, 'info');
  delete results.state;
  // The track's properties first: a host that waits for the results may then change them
  // without a stale request answering with the new name a second time.
  await __requestTrackProperties__();
  await __requestStateUpdate__('selfTest', JSON.stringify(results));
  status.textContent = 'Ready';
}

selfTest().catch((error) => {
  const status = document.getElementById('status');
  status.textContent = `Self-test failed: ${error}`;
  status.className = 'failed';
  if (globalThis.__log__)
    __log__(`Page self-test failed: ${error}`, 'error');
});

// The size of the page's window, on load and after every change, so a host can tell that the
// embedded page follows the editor's size.
function reportPageSize() {
  __requestStateUpdate__('pageSize', JSON.stringify({ loadId, width: innerWidth, height: innerHeight }));
}
globalThis.addEventListener('resize', reportPageSize);
reportPageSize();
