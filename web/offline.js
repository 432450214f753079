// The page offline: registers the service worker (sw.js), which keeps a
// copy of this build, and once a chosen demo runs (or the list has been
// shown a while, or the page is installed) asks it to cache every other
// program and data file too, so that every demo runs with the network gone
// on the next visit. window.demosOffline tells the state
// (for the person's browser tools and for tests):
//   state: 'unsupported' | 'registering' | 'waiting' | 'caching' | 'ready' | 'failed'
'use strict';

(() => {
  const offline = { state: 'registering', version: '', files: 0, failed: [], askedAt: 0 };
  window.demosOffline = offline;
  if (!('serviceWorker' in navigator) || !window.isSecureContext) {
    offline.state = 'unsupported';
    return;
  }

  // The demo's own files come first: the rest is asked for a while after
  // its first picture, when the browser is idle.
  const DELAY_MS = 3000;
  const idle = (f) => (window.requestIdleCallback
    ? window.requestIdleCallback(f, { timeout: 10000 }) : setTimeout(f, 0));
  let asked = false;

  function askForAll() {
    if (asked) return;
    asked = true;
    offline.state = 'caching';
    offline.askedAt = performance.now();
    navigator.serviceWorker.ready.then((registration) => {
      registration.active.postMessage({ type: 'precache' });
    });
  }

  navigator.serviceWorker.addEventListener('message', (event) => {
    const data = event.data || {};
    if (data.type !== 'precached') return;
    offline.version = data.version;
    offline.files = data.files;
    offline.failed = data.failed;
    offline.state = data.failed.length === 0 ? 'ready' : 'failed';
  });

  // Looks once a second whether the chosen demo shows its first picture
  // (window.demos, from demos.js); only while a demo is loading.
  let watching = false;
  function watchDemo() {
    if (watching || asked || location.hash.length <= 1) return;
    watching = true;
    const look = () => {
      const demos = window.demos;
      if (demos && demos.firstPictureAt > 0) {
        watching = false;
        setTimeout(() => idle(askForAll), DELAY_MS);
      } else if (demos && demos.message) {
        watching = false;  // the demo did not start: nothing more is fetched
      } else {
        setTimeout(look, 1000);
      }
    };
    look();
  }

  // On the list alone, the rest is asked for a while after the page has
  // loaded, unless a demo is chosen first; and at once when the page is
  // installed on a home screen.
  function afterLoad() {
    setTimeout(() => {
      if (location.hash.length <= 1) idle(askForAll);
    }, DELAY_MS);
  }
  if (document.readyState === 'complete') afterLoad();
  else window.addEventListener('load', afterLoad);
  window.addEventListener('appinstalled', askForAll);

  navigator.serviceWorker.register('sw.js').then(() => {
    if (offline.state === 'registering') offline.state = 'waiting';
  }, () => {
    offline.state = 'failed';
  });
  window.addEventListener('hashchange', watchDemo);
  watchDemo();
})();
