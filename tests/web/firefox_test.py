"""The demos in a second engine: headless Firefox ESR, driven over WebDriver
BiDi (tests/web/bidi.py), loads the page from scripts/web.sh's server and
plays each of the four programs with real key events: it starts, takes
keys (its picture answers them) and ends on Escape with the end shown. A
page once visited runs terrain from its service worker's cache with the
server gone.

    python3 tests/web/firefox_test.py --site=build/web/site

--site is the built page (scripts/web.sh --build-only)."""

import argparse
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bidi  # noqa: E402
import web_test  # noqa: E402

SITE = None

# A short digest of the canvas, to tell one picture from another.
DIGEST = r"""
(() => {
  const c = document.getElementById('screen');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let h = 2166136261;
  for (let i = 0; i < d.length; i += 4) {
    h = Math.imul(h ^ d[i] ^ (d[i + 1] << 8) ^ (d[i + 2] << 16), 16777619) >>> 0;
  }
  return [c.width, c.height, demos.frames, h];
})()
"""

# Per program: the keys that take it from its first screen to its pictures
# (None when it starts on them), and a key held that changes the picture.
PLAYS = [
    ("terrain", ("type", "1\r"), "ArrowRight"),
    ("sprites3d", ("type", " "), "ArrowLeft"),
    ("pointcloud", None, "NumpadAdd"),
    ("shapefind", ("type", " "), None),
]


class FirefoxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = web_test.Server(SITE)
        try:
            cls.browser = bidi.Firefox()
        except Exception:
            cls.server.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()

    def test_each_program_starts_takes_keys_and_ends_with_the_end_shown(self):
        page = self.browser
        for program, to_pictures, held in PLAYS:
            with self.subTest(program=program):
                page.navigate("about:blank")
                page.navigate(self.server.url + "#" + program)
                page.wait_for("window.demos && demos.frames > 0", timeout=30)
                page.evaluate("document.getElementById('screen').focus()")
                if to_pictures is not None:
                    # The text screen first, then the pictures after the keys.
                    self.assertEqual(page.evaluate("[demos.width, demos.height]"), [640, 400])
                    page.wait_for("demos.console.length > 0", timeout=30)
                    page.keys(to_pictures)
                page.wait_for("demos.width === 320 && demos.height === 200", timeout=30)
                if held is not None:
                    # The page is given a picture only when it changes.
                    time.sleep(0.5)
                    before = page.evaluate(DIGEST)
                    page.keys(("down", held), ("pause", 400), ("up", held))
                    after = page.wait_for(f"(() => {{ const d = {DIGEST.strip()};"
                                          f"return d[3] !== {before[3]} && d; }})()", timeout=10)
                    self.assertGreater(after[2], before[2])
                # Escape is held until the program has ended: the programs
                # look at it at their own points of a frame.
                page.keys(("down", "Escape"))
                status = page.wait_for("demos.exitStatus !== null && [demos.exitStatus]",
                                       timeout=30)
                page.keys(("up", "Escape"))
                self.assertEqual(status, [0])
                shown = page.evaluate("document.getElementById('status').textContent")
                self.assertEqual(shown, f"{program}: ended (status 0)")
                self.assertEqual(page.evaluate("demos.message"), "")

    def test_a_page_once_visited_runs_terrain_with_the_server_gone(self):
        server = web_test.Server(SITE)
        self.addCleanup(server.close)
        page = self.browser
        page.navigate(server.url)
        page.wait_for("window.demosOffline && ['ready', 'failed'].includes(demosOffline.state)",
                      timeout=60)
        self.assertEqual(page.evaluate("[demosOffline.state, demosOffline.failed]"), ["ready", []])
        server.close()
        page.navigate("about:blank")
        page.navigate(server.url + "#terrain")
        page.wait_for("window.demos && demos.console.some((l) => l.startsWith('5) '))",
                      timeout=30)
        page.evaluate("document.getElementById('screen').focus()")
        page.keys(("type", "1\r"))
        page.wait_for("demos.width === 320", timeout=30)
        self.assertEqual(page.evaluate("demos.message"), "")


def main():
    global SITE
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--site", required=True)
    args = parser.parse_args()
    SITE = os.path.abspath(args.site)
    suite = unittest.TestLoader().loadTestsFromTestCase(FirefoxTest)
    return web_test.run_suite("firefox", suite)


if __name__ == "__main__":
    sys.exit(main())
