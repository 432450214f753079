"""The page's benchmarks in headless Chromium, each against a floor measured
in the same run (absolute times are context only):

  - terrain's pictures a second over 10 s, counted in the page (scene 1 at
    the start settings, jitter on, so every frame is a new picture), against
    the 70.086 Hz retrace;
  - one frame's work (bench/terrain/frame_cost.cpp, the frame terrain_bench
    measures first) in the browser against the same source built natively;
  - the time from opening the page to its first picture;
  - the size of the page's files.

    python3 tests/web/web_bench.py --web=build/web --native=build/bench

--web is the browser build folder (scripts/web.sh --build-only), --native a
native build with bench/terrain/terrain_frame_cost and data/."""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import web_test  # noqa: E402

RETRACE_HZ = 70.086


def frame_cost(line):
    found = re.search(r"frame_us=([\d.]+) copy_us=([\d.]+)", line or "")
    if not found:
        raise RuntimeError(f"no frame cost in: {line!r}")
    return float(found.group(1)), float(found.group(2))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--web", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    web = os.path.abspath(args.web)
    native = os.path.abspath(args.native)

    server = web_test.Server(web, any_folder=True)
    browser = cdp.Browser()
    rows = []
    try:
        # The first picture, from the start of the page's navigation.
        firsts = []
        for _ in range(3):
            page = browser.new_page()
            page.call("Page.navigate", url=server.url + "site/#terrain")
            firsts.append(page.wait_for("window.demos && demos.firstPictureAt", timeout=30))
            browser.close_page(page)
        first = statistics.median(firsts)
        rows.append(("first picture after opening the page", f"{first:.0f} ms",
                     f"{first / 2000:.2f} of the 2 s aim"))

        # Pictures a second while terrain runs.
        page = browser.new_page()
        page.call("Page.navigate", url=server.url + "site/#terrain")
        page.wait_for("window.demos && demos.console.some((l) => l.startsWith('5) '))", timeout=30)
        page.call("Page.bringToFront")
        for ch, code, vk in (("1", "Digit1", 49), ("\r", "Enter", 13)):
            key = "Enter" if ch == "\r" else ch
            page.call("Input.dispatchKeyEvent", type="keyDown", code=code, key=key, text=ch,
                      windowsVirtualKeyCode=vk)
            page.call("Input.dispatchKeyEvent", type="keyUp", code=code, key=key,
                      windowsVirtualKeyCode=vk)
        page.wait_for("demos.width === 320", timeout=30)
        time.sleep(1.0)
        start = page.evaluate("[demos.frames, performance.now()]")
        time.sleep(args.seconds)
        end = page.evaluate("[demos.frames, performance.now()]")
        fps = (end[0] - start[0]) * 1000.0 / (end[1] - start[1])
        browser.close_page(page)
        rows.append((f"terrain pictures a second over {args.seconds:.0f} s", f"{fps:.1f}",
                     f"{fps / RETRACE_HZ:.3f} of the retrace"))

        # One frame's work, here and natively.
        page = browser.new_page()
        page.call("Page.navigate", url=server.url + "bench-site/bench.html")
        web_frame, web_copy = frame_cost(page.wait_for("window.result", timeout=120))
        browser.close_page(page)
        program = os.path.join(native, "bench", "terrain", "terrain_frame_cost")
        out = subprocess.run([program, os.path.join(native, "data")], capture_output=True,
                             text=True, timeout=120, check=True).stdout
        native_frame, native_copy = frame_cost(out)
        rows.append(("terrain frame, native", f"{native_frame:.0f} µs",
                     f"{native_frame / native_copy:.1f} x its copy of 4 pages"))
        rows.append(("terrain frame, browser", f"{web_frame:.0f} µs",
                     f"{web_frame / native_frame:.2f} x native (aim: 3 or less); "
                     f"{web_frame / web_copy:.1f} x its copy of 4 pages"))
    finally:
        browser.close()
        server.close()

    # The page's files.
    site = os.path.join(web, "site")
    sizes = {}
    sent = 0  # as the server sends them to a browser that takes brotli
    for folder, _, files in os.walk(site):
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith((".br", ".gz")):
                continue
            sent += os.path.getsize(path + ".br" if os.path.exists(path + ".br") else path)
            kind = "data" if os.sep + "data" + os.sep in path else "pictures" if (
                os.sep + "pictures" + os.sep in path) else os.path.splitext(name)[1]
            sizes[kind] = sizes.get(kind, 0) + os.path.getsize(path)
    total = sum(sizes.values())
    for kind in sorted(sizes):
        rows.append((f"page files: {kind}", f"{sizes[kind] / 1024:.0f} KB", ""))
    rows.append(("page files: all", f"{total / 1024:.0f} KB", ""))
    rows.append(("page files: all, as sent (brotli)", f"{sent / 1024:.0f} KB",
                 f"{sent / total:.2f} of their size"))

    print("| measure | value | ratio |")
    print("|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
