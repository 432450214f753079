"""What a visit to the page costs and what it leaves behind: the page server
sends each file in the best encoding the browser takes, a demo's first
visit in headless Chromium transfers at most 0.5 MB, and a page once
visited runs every demo from its service worker's cache with the server
gone; a new build replaces the cache.

    python3 tests/web/offline_test.py --site=build/web/site

--site is the built page (scripts/web.sh --build-only). The bytes of each
demo's first visit are printed as a table."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import web_test  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = None
PROGRAMS = ("terrain", "sprites3d", "pointcloud", "shapefind")
# A demo's first visit, everything the server sends (headers too).
FIRST_VISIT_BOUND = 500_000


class Server:
    """web/serve.py on a free port, writing a line per answer to a log."""

    def __init__(self, site):
        self.folder = tempfile.mkdtemp(prefix="offline-test-log-")
        self.log = os.path.join(self.folder, "log.json")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "web", "serve.py"), site, "--port=0",
             f"--log={self.log}"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if "http://" not in line:
            self.close()
            raise RuntimeError("serve.py did not start: " + line + self.process.stderr.read())
        self.url = line[line.index("http://"):].strip()

    def answers(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class ServerTest(unittest.TestCase):
    """The answers of the page server, without a browser."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(SITE)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def get(self, path, accept=None, etag=None):
        request = urllib.request.Request(self.server.url + path, method="GET")
        if accept is not None:
            request.add_header("Accept-Encoding", accept)
        if etag is not None:
            request.add_header("If-None-Match", etag)
        try:
            with urllib.request.urlopen(request) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def test_each_file_comes_in_the_best_encoding_the_browser_takes(self):
        with open(os.path.join(SITE, "terrain.wasm"), "rb") as f:
            wasm = f.read()
        cases = [  # Accept-Encoding, the encoding sent
            ("gzip, deflate, br", "br"),
            ("br;q=0, gzip", "gzip"),
            ("gzip;q=0.5", "gzip"),
            ("identity", None),
            (None, None),
            ("br;q=0,gzip;q=0", None),
        ]
        for accept, encoding in cases:
            with self.subTest(accept=accept):
                status, headers, body = self.get("terrain.wasm", accept)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], "application/wasm")
                self.assertEqual(headers["Content-Encoding"], encoding)
                self.assertEqual(headers["Vary"], "Accept-Encoding")
                self.assertEqual(headers["Cache-Control"], "no-cache")
                self.assertEqual(int(headers["Content-Length"]), len(body))
                if encoding is None:
                    self.assertEqual(body, wasm)
                else:
                    suffix = {"br": ".br", "gzip": ".gz"}[encoding]
                    with open(os.path.join(SITE, "terrain.wasm" + suffix), "rb") as f:
                        self.assertEqual(body, f.read())
                    self.assertLess(len(body), len(wasm) // 2)

    def test_types_revalidation_and_what_is_not_served(self):
        for path, kind in (("", "text/html; charset=utf-8"),
                           ("terrain.js", "text/javascript; charset=utf-8"),
                           ("manifest.webmanifest", "application/manifest+json"),
                           ("icons/icon-192.png", "image/png"),
                           ("data/hfbase.pcx", "application/octet-stream")):
            with self.subTest(path=path):
                status, headers, _ = self.get(path, "gzip")
                self.assertEqual((status, headers["Content-Type"]), (200, kind))
                again, _, body = self.get(path, "gzip", etag=headers["ETag"])
                self.assertEqual((again, body), (304, b""))
        for path in ("terrain.wasm.br", "data/hfbase.pcx.gz", "../CMakeCache.txt",
                     ".package_site.json",
                     "%2e%2e/CMakeCache.txt", "nothing.js"):
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0], 404)


class VisitTest(unittest.TestCase):
    """Visits in headless Chromium, each with a fresh profile."""

    figures = []

    @classmethod
    def tearDownClass(cls):
        if cls.figures:
            print("\n| demo | first visit (to its first picture) | then the whole offline copy |")
            print("|---|---|---|")
            for row in cls.figures:
                print("| " + " | ".join(row) + " |")

    def start(self, site=None):
        server = Server(site or SITE)
        self.addCleanup(server.close)
        browser = cdp.Browser()
        self.addCleanup(browser.close)
        page = browser.new_page()
        return server, browser, page

    def wait_until_cached(self, page):
        page.wait_for("window.demosOffline && ['ready', 'failed'].includes(demosOffline.state)",
                      timeout=60)
        state = page.evaluate("demosOffline")
        self.assertEqual((state["state"], state["failed"]), ("ready", []))
        return state

    def test_a_demo_s_first_visit_transfers_at_most_half_a_megabyte(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                server, _, page = self.start()
                page.call("Page.navigate", url=server.url + "#" + program)
                page.wait_for("window.demos && demos.firstPictureAt > 0", timeout=30)
                time.sleep(1.0)
                # Still the demo's own files: the rest is asked for later.
                self.assertEqual(page.evaluate("demosOffline.state"), "waiting")
                answers = server.answers()
                first = sum(a["bytes"] for a in answers)
                self.assertTrue(all(a["status"] in (200, 304) for a in answers), answers)
                self.assertIn(f"/{program}.wasm", [a["path"] for a in answers])
                self.assertLessEqual(first, FIRST_VISIT_BOUND,
                                     f"{program}'s first visit: {first} bytes")
                self.wait_until_cached(page)
                total = sum(a["bytes"] for a in server.answers())
                encodings = sorted({a["encoding"] or "none" for a in answers})
                self.figures.append((program, f"{first / 1000:.0f} kB ({len(answers)} files, "
                                              f"{'/'.join(encodings)})", f"{total / 1000:.0f} kB"))

    def test_the_page_is_installable_on_a_home_screen(self):
        server, _, page = self.start()
        page.call("Page.navigate", url=server.url)
        page.wait_for("window.demosOffline && demosOffline.state !== 'registering'", timeout=30)
        page.wait_for("navigator.serviceWorker.ready.then((r) => !!r.active)", timeout=30)
        manifest = page.call("Page.getAppManifest")
        self.assertEqual(manifest.get("errors"), [])
        errors = page.call("Page.getInstallabilityErrors")["installabilityErrors"]
        self.assertEqual(errors, [])

    def test_a_page_once_visited_runs_every_demo_with_the_server_gone(self):
        # The visit: the list alone, which asks for the whole build after
        # a while (a demo's visit asks after its first picture: above).
        server, browser, page = self.start()
        page.call("Page.navigate", url=server.url)
        self.wait_until_cached(page)
        url = server.url
        server.close()
        with self.assertRaises(OSError):
            urllib.request.urlopen(url, timeout=5)
        # terrain, played: from its prompt to scene 1, drawn from the cached
        # data files.
        page = browser.new_page()
        page.call("Page.navigate", url=url + "#terrain")
        page.wait_for("window.demos && demos.console.some((l) => l.startsWith('5) '))",
                      timeout=30)
        page.call("Page.bringToFront")
        web_test.type_text(page, "1\r")
        page.wait_for("demos.width === 320", timeout=30)
        frames = page.evaluate("demos.frames")
        page.wait_for(f"demos.frames >= {frames + 30}", timeout=30)
        self.assertEqual(page.evaluate("demos.message"), "")
        # The list, and each of the other demos to its first picture.
        for name in ("", "sprites3d", "pointcloud", "shapefind"):
            with self.subTest(demo=name or "the list"):
                page = browser.new_page()
                page.call("Page.navigate", url=url + ("#" + name if name else ""))
                if name:
                    page.wait_for("window.demos && demos.firstPictureAt > 0", timeout=30)
                else:
                    page.wait_for("document.querySelectorAll('#menu img').length === 4 && "
                                  "[...document.querySelectorAll('#menu img')]"
                                  ".every((i) => i.complete && i.naturalWidth > 0)", timeout=30)
                self.assertEqual(page.evaluate("demos.message"), "")

    def test_a_new_build_replaces_the_cache(self):
        site = tempfile.mkdtemp(prefix="offline-test-site-")
        self.addCleanup(shutil.rmtree, site, True)
        shutil.copytree(SITE, site, dirs_exist_ok=True)
        server, _, page = self.start(site)
        page.call("Page.navigate", url=server.url + "#pointcloud")
        page.wait_for("window.demos && demos.firstPictureAt > 0", timeout=30)
        old = self.wait_until_cached(page)["version"]
        # The next build: one file changed, the worker made again.
        with open(os.path.join(site, "demos.css"), "a", encoding="utf-8") as f:
            f.write("\n/* the next build */\n")
        subprocess.run([sys.executable, os.path.join(ROOT, "web", "package_site.py"), site,
                        os.path.join(ROOT, "web", "sw.js")], check=True)
        with open(os.path.join(site, "sw.js"), encoding="utf-8") as f:
            new = next(line for line in f if line.startswith("const VERSION = ")).split('"')[1]
        self.assertNotEqual(new, old)
        # The browser looks for a new worker on every visit; once it is
        # installed, the old build's cache is gone and the next visit
        # runs the new build.
        page.call("Page.reload")
        page.wait_for("window.demos && demos.firstPictureAt > 0", timeout=30)
        caches = page.wait_for(f"""caches.keys().then((k) =>
            k.length === 1 && k[0] === 'vgademos-{new}' && k)""", timeout=30)
        self.assertEqual(caches, [f"vgademos-{new}"])
        page.call("Page.reload")
        page.wait_for("window.demos && demos.firstPictureAt > 0", timeout=30)
        self.assertEqual(self.wait_until_cached(page)["version"], new)
        css = page.evaluate("""caches.open('vgademos-' + demosOffline.version)
            .then((c) => c.match('demos.css')).then((r) => r.text())""")
        self.assertIn("the next build", css)


def main():
    global SITE
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--site", required=True)
    parser.add_argument("tests", nargs="*", help="test names to run, as Class.test (default: all)")
    args = parser.parse_args()
    SITE = os.path.abspath(args.site)
    module = sys.modules[__name__]
    loader = unittest.TestLoader()
    if args.tests:
        suite = loader.loadTestsFromNames(args.tests, module)
    else:
        suite = unittest.TestSuite([loader.loadTestsFromTestCase(ServerTest),
                                    loader.loadTestsFromTestCase(VisitTest)])
    return web_test.run_suite("offline", suite)


if __name__ == "__main__":
    sys.exit(main())
