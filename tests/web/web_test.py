"""The demos in a real browser: headless Chromium loads the page from
scripts/web.sh's server, starts the programs, sends real key and touch
events through its DevTools protocol and reads the canvas back, which must
hold, pixel for pixel after the palette, what the native program shows
headless for the same keys.

    python3 tests/web/web_test.py --site=build/web/site --host=build/ci-gcc

--site is the built page (scripts/web.sh --build-only), --host the native
build whose programs and data files give the expected pictures."""

import argparse
import base64
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import pictures  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = None
HOST = None

# The canvas as the page shows it: the picture at its own size (every
# enlarged block of preScale x preScale pixels must be one colour, or the
# scaling is not sharp), as 3 bytes a pixel.
READ_SCREEN = r"""
(() => {
  const canvas = document.getElementById('screen');
  const k = demos.preScale;
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const w = canvas.width / k, h = canvas.height / k;
  const rgb = new Uint8Array(w * h * 3);
  let sharp = Number.isInteger(w) && Number.isInteger(h);
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      const at = ((y * k) * canvas.width + x * k) * 4;
      for (let dy = 0; dy < k && sharp; ++dy) {
        for (let dx = 0; dx < k; ++dx) {
          const other = ((y * k + dy) * canvas.width + x * k + dx) * 4;
          if (data[other] !== data[at] || data[other + 1] !== data[at + 1] ||
              data[other + 2] !== data[at + 2]) { sharp = false; break; }
        }
      }
      rgb.set([data[at], data[at + 1], data[at + 2]], (y * w + x) * 3);
    }
  }
  let text = '';
  for (let i = 0; i < rgb.length; i += 8192) {
    text += String.fromCharCode.apply(null, rgb.subarray(i, i + 8192));
  }
  return {width: w, height: h, preScale: k, sharp, frames: demos.frames, rgb: btoa(text)};
})()
"""

# Where the player's parts are: the picture's box, the panel, every shown
# control outside the viewport, and every shown control over the picture.
LAYOUT = r"""
(() => {
  const rect = (e) => { const r = e.getBoundingClientRect();
    return {x: r.x, y: r.y, w: r.width, h: r.height, r: r.right, b: r.bottom}; };
  const shown = (e) => e.getClientRects().length > 0 && !e.closest('[hidden]');
  const box = rect(document.getElementById('box'));
  const parts = [...document.querySelectorAll(
      '#box, #panel, #status, #tools button, #touchbar button, #pad button, #line, #hint')]
      .filter(shown);
  const outside = parts.filter((e) => { const r = rect(e);
    return r.x < -0.5 || r.y < -0.5 || r.r > innerWidth + 0.5 || r.b > innerHeight + 0.5; })
    .map((e) => e.id || e.dataset.code || e.textContent);
  const overlaps = parts.filter((e) => e.id !== 'box').filter((e) => { const r = rect(e);
    return r.x < box.r - 0.5 && r.r > box.x + 0.5 && r.y < box.b - 0.5 && r.b > box.y + 0.5; })
    .map((e) => e.id || e.dataset.code || e.textContent);
  return {box, panel: rect(document.getElementById('panel')), outside, overlaps,
          beside: document.getElementById('player').classList.contains('beside'),
          bar: shown(document.getElementById('touchbar')),
          hint: shown(document.getElementById('hint'))};
})()
"""

# Virtual key codes for the keys the tests press (Chromium wants one).
KEY_CODES = {"NumpadAdd": 107, "NumpadSubtract": 109, "F12": 123, "Tab": 9, "Enter": 13,
             "Digit1": 49, "ControlLeft": 17, "ArrowRight": 39, "Escape": 27, "Space": 32}
KEY_NAMES = {"NumpadAdd": "+", "NumpadSubtract": "-", "Digit1": "1", "Enter": "Enter",
             "Tab": "Tab", "ControlLeft": "Control", "ArrowRight": "ArrowRight", "F12": "F12",
             "Escape": "Escape", "Space": " "}


def type_text(page, text):
    """Typed keys: each character's key down with its text, then up (\\r is
    Enter)."""
    for ch in text:
        code = "Enter" if ch == "\r" else "Digit" + ch if ch.isdigit() else "Key" + ch.upper()
        key = "Enter" if ch == "\r" else ch
        vk = 13 if ch == "\r" else ord(ch.upper())
        page.call("Input.dispatchKeyEvent", type="keyDown", code=code, key=key, text=ch,
                  windowsVirtualKeyCode=vk)
        page.call("Input.dispatchKeyEvent", type="keyUp", code=code, key=key,
                  windowsVirtualKeyCode=vk)


class Server:
    """scripts/web.sh serving a page folder on a free port (or its server
    alone, for a folder that holds more than the page)."""

    def __init__(self, site, any_folder=False):
        command = ["bash", os.path.join(ROOT, "scripts", "web.sh"), f"--serve-only={site}"]
        if any_folder:
            command = [sys.executable, os.path.join(ROOT, "web", "serve.py"), site]
        self.process = subprocess.Popen(
            [*command, "--port=0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if "http://" not in line:
            self.close()
            raise RuntimeError("web.sh did not start serving: " + line + self.process.stderr.read())
        self.url = line[line.index("http://"):].strip()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Screen:
    def __init__(self, value):
        self.width = value["width"]
        self.height = value["height"]
        self.pre_scale = value["preScale"]
        self.sharp = value["sharp"]
        self.frames = value["frames"]
        self.rgb = base64.b64decode(value["rgb"])


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(SITE)
        try:
            cls.browser = cdp.Browser()
        except Exception:
            cls.server.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()

    def setUp(self):
        self.page = self.browser.new_page()
        self.addCleanup(self.browser.close_page, self.page)

    # ---------------------------------------------------------- helpers

    def open(self, program, url=None):
        self.page.call("Page.navigate", url=(url or self.server.url) + "#" + program)
        self.page.wait_for("window.demos && demos.frames > 0", timeout=30)
        self.page.call("Page.bringToFront")

    def frames(self):
        return self.page.evaluate("demos.frames")

    def wait_frames(self, n):
        target = self.frames() + n
        self.page.wait_for(f"demos.frames >= {target}", timeout=30, interval=0.01)

    def key(self, code, down):
        self.page.call("Input.dispatchKeyEvent", type="keyDown" if down else "keyUp", code=code,
                       key=KEY_NAMES.get(code, code), windowsVirtualKeyCode=KEY_CODES.get(code, 0))

    def screen(self):
        return Screen(self.page.evaluate(READ_SCREEN))

    def still_screen(self, tries=40):
        """The picture once it has stayed the same for a while (the page is
        given a picture only when it changes)."""
        previous = self.screen()
        for _ in range(tries):
            time.sleep(0.15)
            current = self.screen()
            if current.rgb == previous.rgb and current.frames == previous.frames:
                return current
            previous = current
        self.fail("the picture never stood still")

    def pictures_over(self, seconds=1.2):
        """The pictures the canvas showed over a while (the text screen's
        cursor blinks), from a moment after the last key (its echo)."""
        time.sleep(0.3)
        seen = set()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            seen.add(hashlib.sha1(self.screen().rgb).hexdigest())
            time.sleep(0.05)
        return seen

    def type(self, text):
        type_text(self.page, text)

    def tap(self, code):
        """A key pressed and let go as a person does: down for a tenth of a
        second, many key-table reads (a program that polls the keys sees a
        key only while it is down)."""
        self.key(code, True)
        time.sleep(0.1)
        self.key(code, False)

    def touch_button(self, code):
        """The centre of the touch bar's button for a key, in the viewport;
        with touch on, and the bar shown by a touch on its own control
        where the page did not show it."""
        self.show_touch_bar()
        return self.centre(f'#touchbar button[data-code="{code}"]')

    def show_touch_bar(self):
        self.page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        # A finger as the pointer may show the bar by itself, a moment later.
        time.sleep(0.2)
        shown = "!document.getElementById('touchbar').hidden || !document.getElementById('entry').hidden"
        if not self.page.evaluate(shown):
            self.touch_tap("#keys")
            self.page.wait_for(shown)

    def centre(self, selector):
        return self.page.evaluate(f"""(() => {{
            const b = [...document.querySelectorAll('{selector}')]
                .find((e) => e.getClientRects().length > 0);
            b.scrollIntoView({{block: 'nearest'}});
            const r = b.getBoundingClientRect();
            return [r.x + r.width / 2, r.y + r.height / 2];
        }})()""")

    def touch_tap(self, selector, seconds=0.1):
        """A finger on the element for a while, then off."""
        point = self.centre(selector)
        self.touch(point, True)
        time.sleep(seconds)
        self.touch(point, False)

    def key_by_touch(self, code, seconds=0.1):
        self.show_touch_bar()
        self.touch_tap(f'#touchbar button[data-code="{code}"], #pad button[data-code="{code}"]',
                       seconds)

    def fresh_page(self):
        """A new page for the next case (a page that has run a program
        keeps what it learnt, such as that it was touched)."""
        self.page = self.browser.new_page()
        self.addCleanup(self.browser.close_page, self.page)

    def phone(self, width=390, height=844):
        """The page as a phone shows it: its screen size, and touch."""
        self.page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                       deviceScaleFactor=3, mobile=True)
        self.page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def desktop(self, width, height):
        self.page.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                       deviceScaleFactor=1, mobile=False)

    def status(self):
        return self.page.evaluate("document.getElementById('status').textContent")

    def assert_ended(self, program, status=0):
        """The end shown: the status, no live key left, Run again offered."""
        self.page.wait_for("demos.exitStatus !== null", timeout=30)
        self.assertEqual(self.page.evaluate("demos.exitStatus"), status)
        self.assertEqual(self.status(), f"{program}: ended (status {status})")
        live = self.page.evaluate("""[...document.querySelectorAll(
            '#touchbar button, #pad button')].filter((b) => !b.disabled).length""")
        self.assertEqual(live, 0, "touch-bar keys still act after the end")
        self.assertFalse(self.page.evaluate("document.getElementById('again').disabled"),
                         "no Run again")

    def touch(self, point, down):
        if down:
            self.page.call("Input.dispatchTouchEvent", type="touchStart",
                           touchPoints=[{"x": point[0], "y": point[1], "id": 1}])
        else:
            self.page.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def start_terrain_scene_1(self):
        """terrain from its text screen: 1 and Enter typed on the canvas,
        then jitter off (Ctrl), so that the picture stands still."""
        self.open("terrain")
        self.assertEqual(self.page.evaluate("[demos.width, demos.height]"), [640, 400])
        self.page.wait_for("demos.console.some((line) => line.startsWith('5) '))")
        self.type("1\r")
        self.page.wait_for("demos.width === 320", timeout=30)
        self.tap("ControlLeft")
        return self.still_screen()

    def hold_for_frames(self, code, n, press=None, release=None):
        """Holds a key for about n frames; returns the frames it was down."""
        before = self.frames()
        (press or (lambda: self.key(code, True)))()
        self.page.wait_for(f"demos.frames >= {before + n}", timeout=30, interval=0.005)
        (release or (lambda: self.key(code, False)))()
        return self.frames() - before

    def assert_native_picture(self, screen, program, script, near, tolerance=6):
        """The screen equals a frame of the native headless run of script
        within tolerance frames of near: the page counts its frames as
        they are shown, and a key's press and release in the browser reach
        the program at the frame the browser's timing gives, so the frame a
        held key ends at is known to a few frames only."""
        self.assertTrue(screen.sharp, "the canvas is not a sharp whole-number enlargement")
        self.assertEqual((screen.width, screen.height), (320, 200))
        first = max(1, near - tolerance)
        native = pictures.native_pictures(HOST, program, script, near + tolerance,
                                          capture=f"{first}-{near + tolerance}")
        matches = [n for n, png in native.items() if png.rgb() == screen.rgb]
        self.assertTrue(matches, f"the canvas matches no native frame from {first} to "
                                 f"{near + tolerance}")

    # ---------------------------------------------------------- tests

    def test_pointcloud_turned_by_a_held_key_shows_the_native_picture(self):
        # The cloud turns one step a frame while + is down; 256 steps are a
        # whole turn, so every picture the page can show is in the native run.
        script = "wait 3\nhold KPPlus 256\n"
        self.open("pointcloud")
        start = self.still_screen()
        self.assert_native_picture(start, "pointcloud", script, 2, tolerance=1)
        held = self.hold_for_frames("NumpadAdd", 20)
        turned = self.still_screen()
        self.assertNotEqual(turned.rgb, start.rgb)
        self.assert_native_picture(turned, "pointcloud", script, 3 + held)

    def test_terrain_typed_scene_jitter_off_right_held_and_tab_show_the_native_picture(self):
        self.start_terrain_scene_1()
        held = self.hold_for_frames("ArrowRight", 20)
        self.tap("Tab")
        screen = self.still_screen()
        self.assertTrue(screen.sharp, "the canvas is not a sharp whole-number enlargement")
        # The picture at rest depends on the frames Right was down alone;
        # the browser counted them to a frame or two.
        matches = []
        for n in range(max(1, held - 4), held + 5):
            script = f"line 1\nwait 2\ntap LCtrl\nwait 3\nhold Right {n}\nwait 3\ntap Tab\nwait 10\n"
            frames = n + 20
            native = pictures.native_pictures(HOST, "terrain", script, frames, capture=str(frames))
            if native[frames].rgb() == screen.rgb:
                matches.append(n)
        self.assertTrue(matches, f"no native run with Right held {held - 4} to {held + 4} "
                                 "frames shows the canvas")

    def test_a_tap_on_the_touch_bar_tab_advances_terrain_s_display_mode_once(self):
        self.start_terrain_scene_1()
        point = self.touch_button("Tab")
        self.touch(point, True)
        time.sleep(0.05)
        self.touch(point, False)
        screen = self.still_screen()
        script = "line 1\nwait 2\ntap LCtrl\nwait 3\ntap Tab\nwait 10\n"
        native = pictures.native_pictures(HOST, "terrain", script, 20, capture="20")
        self.assertEqual(screen.rgb, native[20].rgb(), "not the picture of display mode 2")

    def test_sprites3d_from_its_key_list_to_the_viewer_held_at_its_limit(self):
        # The viewer moves 5 a frame to the left and stops at -300 after 60
        # frames: the picture at rest is the same for any longer hold.
        self.open("sprites3d")
        self.assertEqual(self.page.evaluate("[demos.width, demos.height]"), [640, 400])
        self.page.wait_for("demos.console.some((line) => line.includes('+/-'))")
        self.tap("Space")
        self.page.wait_for("demos.width === 320", timeout=30)
        self.still_screen()
        before = self.frames()
        self.key("ArrowLeft", True)
        self.page.wait_for(f"demos.frames >= {before + 60}", timeout=30)
        held = self.still_screen()
        self.key("ArrowLeft", False)
        screen = self.still_screen()
        self.assertEqual(screen.rgb, held.rgb)
        script = "wait 10 polls\ntap Space\nwait 3\nhold Left 80\nwait 5\n"
        native = pictures.native_pictures(HOST, "sprites3d", script, 95, capture="95")
        self.assertTrue(screen.sharp)
        self.assertEqual(screen.rgb, native[95].rgb(), "not the native picture at -300")

    def test_shapefind_starts_on_a_key_and_escape_ends_it(self):
        self.open("shapefind")
        self.assertEqual(self.page.evaluate("[demos.width, demos.height]"), [640, 400])
        self.page.wait_for("demos.console.some((line) => line.includes('press esc'))")
        self.tap("Space")
        self.page.wait_for("demos.width === 320", timeout=30)
        # Held until the program has ended: it looks at Escape only at its
        # own points of the search.
        self.key("Escape", True)
        status = self.page.wait_for("demos.exitStatus !== null && [demos.exitStatus]", timeout=30)
        self.key("Escape", False)
        self.assertEqual(status, [0])
        self.assert_ended("shapefind")

    def test_a_touch_bar_button_held_turns_the_cloud_like_the_key(self):
        self.open("pointcloud")
        start = self.still_screen()
        point = self.touch_button("NumpadAdd")
        held = self.hold_for_frames(None, 20, press=lambda: self.touch(point, True),
                                    release=lambda: self.touch(point, False))
        turned = self.still_screen()
        self.assertNotEqual(turned.rgb, start.rgb)
        self.assert_native_picture(turned, "pointcloud", "wait 3\nhold KPPlus 256\n", 3 + held)

    def test_losing_the_focus_lets_go_of_a_held_key(self):
        self.open("pointcloud")
        start = self.still_screen()
        self.key("NumpadAdd", True)
        self.wait_frames(10)
        self.page.evaluate("window.dispatchEvent(new Event('blur'))")
        stopped = self.still_screen()
        self.assertNotEqual(stopped.rgb, start.rgb)
        # Still down as far as the browser knows, but no longer turning.
        time.sleep(0.5)
        self.assertEqual(self.screen().rgb, stopped.rgb)
        self.key("NumpadAdd", False)

    def test_f12_downloads_the_screen_as_an_indexed_png(self):
        native = pictures.native_pictures(HOST, "pointcloud", "wait 8\n", 8, capture="8")
        folder = tempfile.mkdtemp(prefix="web-test-downloads-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.browser.browser.call("Browser.setDownloadBehavior", behavior="allow",
                                  downloadPath=folder)
        self.open("pointcloud")
        self.still_screen()
        self.key("F12", True)
        self.key("F12", False)
        path = os.path.join(folder, "screenshot-001.png")
        deadline = time.monotonic() + 20
        while not os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(path), "no screenshot-001.png was downloaded")
        png = pictures.read_png(path)
        self.assertEqual((png.width, png.height, png.phys), (320, 200, (6, 5)))
        self.assertEqual(png.indices, native[8].indices)
        self.assertEqual(png.palette, native[8].palette)
        # The key went to the page alone: the program saw nothing.
        self.assertEqual(self.page.evaluate("demos.exitStatus"), None)

    def test_a_missing_data_file_stops_only_the_program_that_reads_it(self):
        broken = tempfile.mkdtemp(prefix="web-test-site-")
        self.addCleanup(shutil.rmtree, broken, True)
        shutil.copytree(SITE, broken, dirs_exist_ok=True,
                        ignore=lambda folder, names: [n for n in names if n == "ship.vsp"])
        server = Server(broken)
        self.addCleanup(server.close)
        for program, reads in (("pointcloud", True), ("sprites3d", False), ("terrain", False)):
            with self.subTest(program=program):
                self.fresh_page()
                self.page.call("Page.navigate", url=server.url + "#" + program)
                if not reads:
                    self.page.wait_for("window.demos && demos.frames > 0", timeout=30)
                    self.assertEqual(self.page.evaluate("demos.message"), "")
                    self.assertNotIn("ship.vsp", self.page.evaluate("demos.fetched"))
                    continue
                message = self.page.wait_for("window.demos && demos.message", timeout=20)
                self.assertIn("ship.vsp", message)
                self.assertTrue(self.page.evaluate("document.getElementById('stage').hidden"),
                                "a blank canvas is still shown")
                # The way back: the list, from a link on the message.
                self.page.evaluate("document.getElementById('message-back').click()")
                self.page.wait_for("document.readyState === 'complete' && "
                                   "document.getElementById('start-pointcloud') !== null && "
                                   "!document.getElementById('menu').hidden && "
                                   "document.getElementById('message').hidden", timeout=20)

    # ---------------------------------------------------------- touch only

    def start_by_touch(self, program, width=390, height=844):
        """The program chosen from the list on a phone, by touch."""
        self.phone(width, height)
        self.page.call("Page.navigate", url=self.server.url)
        self.page.wait_for(f"document.readyState === 'complete' && window.demos && "
                           f"demos.program === null && document.getElementById('start-{program}') !== null")
        self.page.call("Page.bringToFront")
        self.touch_tap(f"#start-{program}")
        self.page.wait_for("window.demos && demos.frames > 0", timeout=30)

    def test_terrain_on_a_phone_from_the_list_to_its_end_by_touch_and_run_again(self):
        self.start_by_touch("terrain")
        self.page.wait_for("demos.state === 'waiting for a line'", timeout=30)
        self.assertEqual(self.status(), "terrain: waiting for a line")
        # The console panel holds the text screen's lines, not the
        # terminal's control sequences.
        self.assertFalse(self.page.evaluate(
            "demos.console.some((l) => l.includes('\\x1b')) || "
            "document.getElementById('console').textContent.includes('\\x1b')"))
        self.assertFalse(self.page.evaluate("document.getElementById('entry').hidden"),
                         "no entry by touch at the prompt")
        before = self.pictures_over()
        self.key_by_touch("Digit1")
        typed = self.pictures_over()
        self.assertFalse(typed & before, "the digit is not echoed")
        self.key_by_touch("Enter")
        self.page.wait_for("demos.width === 320", timeout=30)
        self.page.wait_for("demos.state.startsWith('drawing ') && "
                           "!demos.state.includes('\u2026')", timeout=10)
        self.assertRegex(self.status(), r"^terrain: drawing \d+ pictures a second$")
        # Jitter off and the next display mode, by touch: the native picture.
        self.key_by_touch("ControlLeft")
        self.still_screen()
        self.key_by_touch("Tab")
        screen = self.still_screen()
        native = pictures.native_pictures(HOST, "terrain",
                                          "line 1\nwait 2\ntap LCtrl\nwait 3\ntap Tab\nwait 10\n",
                                          20, capture="20")
        self.assertEqual(screen.rgb, native[20].rgb(), "not the picture of display mode 2")
        self.key_by_touch("Escape")
        self.assert_ended("terrain")
        # Run again: the same program from its start, on the same page,
        # this time answered through the phone's own keyboard.
        self.touch_tap("#again")
        self.page.wait_for("demos.runs === 2 && demos.state === 'waiting for a line'", timeout=30)
        self.assertIsNone(self.page.evaluate("demos.exitStatus"))
        self.touch_tap("#line")
        self.page.call("Input.insertText", text="1")
        self.page.call("Input.dispatchKeyEvent", type="keyDown", key="Enter", code="",
                       windowsVirtualKeyCode=13)
        self.page.call("Input.dispatchKeyEvent", type="keyUp", key="Enter", code="",
                       windowsVirtualKeyCode=13)
        self.page.wait_for("demos.width === 320", timeout=30)
        self.key_by_touch("Escape")
        self.assert_ended("terrain")

    def test_a_digit_typed_by_touch_is_echoed_as_the_typed_key_is(self):
        self.open("terrain")
        self.page.wait_for("demos.state === 'waiting for a line'", timeout=30)
        self.type("4")
        keyed = self.pictures_over()
        self.key_by_touch("Backspace")
        self.assertFalse(self.pictures_over() & keyed, "Backspace by touch took nothing back")
        self.key_by_touch("Digit4")
        self.assertEqual(self.pictures_over(), keyed)

    def test_each_other_program_played_and_ended_by_touch(self):
        # program, its key to start (None: it starts by itself), a key held
        # that changes the picture, and whether Escape comes by touch or from
        # the keyboard after touch.
        cases = [
            ("sprites3d", "Space", "KeyD", "touch"),
            ("sprites3d", "Space", "KeyD", "keyboard"),
            ("pointcloud", None, "NumpadAdd", "touch"),
            ("pointcloud", None, "NumpadAdd", "keyboard"),
            ("shapefind", "Space", None, "touch"),
        ]
        for program, start, play, end in cases:
            with self.subTest(program=program, end=end):
                self.fresh_page()
                self.start_by_touch(program)
                if start is not None:
                    self.page.wait_for("demos.state === 'waiting for a key'", timeout=30)
                    self.key_by_touch(start)
                    self.page.wait_for("demos.width === 320", timeout=30)
                if play is not None:
                    before = self.still_screen()
                    self.key_by_touch(play, seconds=0.4)
                    self.assertNotEqual(self.still_screen().rgb, before.rgb,
                                        f"{play} by touch changed nothing")
                    self.page.wait_for("demos.state === 'drawing 0 pictures a second'",
                                       timeout=10)
                if end == "touch":
                    # Held until the end: shapefind looks at Escape only at
                    # its own points of the search.
                    point = self.centre('#touchbar button[data-code="Escape"]')
                    self.touch(point, True)
                    self.page.wait_for("demos.exitStatus !== null", timeout=30)
                    self.touch(point, False)
                else:
                    self.key("Escape", True)
                    self.page.wait_for("demos.exitStatus !== null", timeout=30)
                    self.key("Escape", False)
                self.assert_ended(program)

    def test_fullscreen_on_a_phone_takes_the_player_and_its_keys_still_act(self):
        self.start_by_touch("pointcloud")
        start = self.still_screen()
        self.touch_tap("#fullscreen")
        self.page.wait_for("document.fullscreenElement === document.getElementById('player')",
                           timeout=10)
        inside = self.page.evaluate("""(() => {
            const b = document.querySelector('#touchbar button[data-code="NumpadAdd"]');
            const r = b.getBoundingClientRect();
            return document.fullscreenElement.contains(b) && r.width > 0 &&
                r.bottom <= innerHeight && r.right <= innerWidth;
        })()""")
        self.assertTrue(inside, "the touch bar is not on the fullscreen player")
        self.key_by_touch("NumpadAdd", seconds=0.3)
        self.assertNotEqual(self.still_screen().rgb, start.rgb, "+ by touch did not turn the cloud")

    def test_the_player_fits_each_screen(self):
        # width, height, a phone (touch) or not.
        cases = [(390, 844, True), (844, 390, True), (1280, 800, False), (1366, 650, False)]
        for width, height, phone in cases:
            with self.subTest(size=f"{width}x{height}"):
                self.fresh_page()
                if phone:
                    self.start_by_touch("terrain", width, height)
                    self.page.wait_for("demos.state === 'waiting for a line'", timeout=30)
                    self.key_by_touch("Digit1")
                    self.key_by_touch("Enter")
                else:
                    self.desktop(width, height)
                    self.open("terrain")
                    self.page.wait_for("demos.state === 'waiting for a line'", timeout=30)
                    self.type("1\r")
                self.page.wait_for("demos.width === 320", timeout=30)
                time.sleep(0.3)
                found = self.page.evaluate(LAYOUT)
                box = found["box"]
                self.assertLessEqual(abs(box["w"] * 3 - box["h"] * 4), 4, f"not 4:3: {box}")
                self.assertEqual(found["bar"], phone, "the touch bar shows where touch is")
                self.assertEqual(found["hint"], not phone, "the F11/F12 hint shows with keys")
                self.assertEqual(found["outside"], [], "below the fold or off the side")
                self.assertEqual(found["overlaps"], [], "over the picture")
                # As large as the screen allows: held by the screen's width
                # or height, or by the panel beside or under it.
                panel = found["panel"]
                if found["beside"]:
                    held = (box["h"] >= height - 1 or
                            box["w"] + 8 + panel["w"] >= width - 1)
                else:
                    held = (box["w"] >= width - 1 or
                            box["h"] + 8 + panel["h"] >= height - 1)
                self.assertTrue(held, f"the picture could be larger: {found}")
                self.assertEqual(found["beside"], width > height,
                                 "the panel goes beside the picture on a wide screen")

    def test_a_narrow_desktop_window_keeps_the_picture_on_the_screen(self):
        # A desktop browser's scroll bar takes room from the page; the picture
        # is laid out for the room left, not overflowing it by half the bar.
        self.desktop(390, 844)
        self.open("terrain")
        self.page.wait_for("demos.state === 'waiting for a line'", timeout=30)
        found = self.page.evaluate(LAYOUT)
        room = self.page.evaluate("document.getElementById('stage').clientWidth")
        box = found["box"]
        self.assertGreaterEqual(box["x"], -0.5, f"off the left: {box}")
        self.assertLessEqual(box["r"], room + 0.5, f"past the page's room ({room} px): {box}")

    def test_a_browser_without_what_the_demos_need_says_so(self):
        cases = [
            ("delete window.WebAssembly;", "WebAssembly"),
            ("HTMLCanvasElement.prototype.getContext = function() { return null; };", "canvas"),
        ]
        for script, word in cases:
            with self.subTest(missing=word):
                page = self.browser.new_page()
                self.addCleanup(self.browser.close_page, page)
                page.call("Page.addScriptToEvaluateOnNewDocument", source=script)
                page.call("Page.navigate", url=self.server.url + "#pointcloud")
                message = page.wait_for("window.demos && demos.message", timeout=20)
                self.assertIn(word, message)
                self.assertEqual(page.evaluate("demos.frames"), 0)



def run_suite(name, suite):
    """Runs the tests and ends with "NAME: N passed, N failed"; the exit
    status is 0 only when some ran and none failed."""
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    failed = len(result.failures) + len(result.errors)
    passed = result.testsRun - failed - len(result.skipped)
    print(f"{name}: {passed} passed, {failed} failed")
    return 0 if failed == 0 and result.testsRun > 0 else 1


def main():
    global SITE, HOST
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--site", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("tests", nargs="*", help="test names to run (default: all)")
    args = parser.parse_args()
    SITE = os.path.abspath(args.site)
    HOST = os.path.abspath(args.host)
    loader = unittest.TestLoader()
    if args.tests:
        suite = unittest.TestSuite(loader.loadTestsFromName(f"BrowserTest.{t}", sys.modules[__name__])
                                   for t in args.tests)
    else:
        suite = loader.loadTestsFromTestCase(BrowserTest)
    return run_suite("web", suite)


if __name__ == "__main__":
    sys.exit(main())
