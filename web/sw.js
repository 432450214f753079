// The page's service worker: keeps a copy of every file of one build in a
// cache named after the build, so that a page once visited runs every demo
// with the network gone. web/package_site.py writes the build's version and
// its file list into this at build time.
//
// Installing caches the page's own files (about 10 KB); every other file
// is cached as the page first fetches it, and the rest when the page asks
// (offline.js does once its demo runs), so that the demo a visitor chose
// does not wait for the others.
'use strict';

const VERSION = @VERSION@;
const FILES = @FILES@;
const CACHE = 'vgademos-' + VERSION;
const PREFIX = 'vgademos-';

const scope = new URL(self.registration.scope);
const urlOf = (name) => new URL(name, scope).href;
const known = new Set(FILES.map(urlOf));

// What installing caches: the page's own script, style and manifest.
const isCore = (name) => name === 'index.html' || name === 'manifest.webmanifest' ||
    /^(demos|offline)\.(js|css)$/.test(name);

// The cache's key for a request: the folder itself is index.html; a
// request with a query is none of the build's files.
function keyOf(request) {
  const url = new URL(request.url);
  if (url.search !== '') return null;
  url.hash = '';
  return url.href === scope.href ? urlOf('index.html') : url.href;
}

// The files not yet in the cache, fetched past the browser's own cache
// (revalidated, so an unchanged file costs a few hundred bytes).
async function fill(cache, names) {
  const missing = [];
  for (const name of names) {
    if (!(await cache.match(urlOf(name)))) missing.push(name);
  }
  const failed = [];
  await Promise.all(missing.map(async (name) => {
    try {
      const response = await fetch(urlOf(name), { cache: 'no-cache' });
      if (!response.ok) throw new Error('HTTP ' + response.status);
      await cache.put(urlOf(name), response);
    } catch (e) {
      failed.push(name);
    }
  }));
  return { fetched: missing.length - failed.length, failed };
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    const { failed } = await fill(cache, FILES.filter(isCore));
    if (failed.length > 0) throw new Error('not cached: ' + failed.join(', '));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  // The caches of earlier builds go.
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    }
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const key = keyOf(request);
  if (key === null || !known.has(key)) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const cached = await cache.match(key);
    if (cached) return cached;
    const response = await fetch(request);
    if (response.ok && response.status === 200) {
      event.waitUntil(cache.put(key, response.clone()));
    }
    return response;
  })());
});

// {type: 'precache'} from a page: every file of the build into the cache;
// the page is answered with {type: 'precached', version, files, failed}.
self.addEventListener('message', (event) => {
  if (!event.data || event.data.type !== 'precache') return;
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    const { failed } = await fill(cache, FILES);
    const reply = { type: 'precached', version: VERSION, files: FILES.length, failed };
    if (event.source) event.source.postMessage(reply);
  })());
});
