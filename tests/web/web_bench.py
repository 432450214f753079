"""The page's benchmarks in headless Chromium, each against a floor measured
in the same run (absolute times are context only):

  - terrain's pictures a second over 10 s, counted in the page (scene 1 at
    the start settings, jitter on, so every frame is a new picture), against
    the 70.086 Hz retrace;
  - one frame's work (bench/terrain/frame_cost.cpp, the frame terrain_bench
    measures first) in the browser against the same source built natively;
  - the time from opening the page to its first picture;
  - the processor share of all the browser's processes at terrain's
    "Demo->" prompt, and while terrain runs against the native program
    plus its X server (a private Xvfb) in a window of the same size, one
    after the other in the same run; with the canvas updates a second
    against the display's refreshes and the program's pictures;
  - the size of the page's files.

    python3 tests/web/web_bench.py --web=build/web --native=build/bench
    python3 tests/web/web_bench.py --web=build/web --native=build/bench --prompt-only

--web is the browser build folder (scripts/web.sh --build-only), --native a
native build with bench/terrain/terrain_frame_cost, terrain/terrain and
data/. Each share is taken over --seconds after --settle seconds (the
browser compiles the program's hot functions again in its first seconds).
--prompt-only measures the share at the prompt alone."""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import web_test  # noqa: E402

RETRACE_HZ = 70.086
# The window both are measured in: the native program's default size, and
# the page's canvas at that size (with its panel beside it).
WINDOW = (960, 720)
VIEWPORT = (WINDOW[0] + 220, WINDOW[1])


def process_tree(root):
    """root and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(name))
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        found.append(pid)
        stack.extend(children.get(pid, []))
    return found


def cpu_seconds(pids):
    """The processor time the processes used so far (user + system)."""
    ticks = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def cores(pids_of, seconds):
    """The share of one core the processes pids_of() names used over
    seconds (the processes are listed again at the end: a browser starts
    and ends helpers of its own)."""
    start_pids = pids_of()
    before, t0 = cpu_seconds(start_pids), time.monotonic()
    time.sleep(seconds)
    pids = sorted(set(start_pids) | set(pids_of()))
    # A helper that started in the meanwhile counts from its start.
    used = cpu_seconds(pids) - before
    return used / (time.monotonic() - t0)


# Counted in the page: the display's refreshes (animation frames).
COUNT_REFRESHES = """
window.refreshes = 0;
(function tick() { ++window.refreshes; requestAnimationFrame(tick); })();
"""


def open_at_prompt(browser, url):
    """A page of VIEWPORT with terrain waiting at its prompt."""
    page = browser.new_page()
    page.call("Emulation.setDeviceMetricsOverride", width=VIEWPORT[0], height=VIEWPORT[1],
              deviceScaleFactor=1, mobile=False)
    page.call("Page.navigate", url=url)
    page.wait_for("window.demos && demos.state === 'waiting for a line'", timeout=30)
    page.call("Page.bringToFront")
    return page


def prompt_cores(browser, url, settle, seconds):
    """Cores of the whole browser at terrain's prompt."""
    page = open_at_prompt(browser, url)
    time.sleep(settle)
    prompt = cores(lambda: process_tree(browser.process.pid), seconds)
    browser.close_page(page)
    return prompt


def browser_costs(browser, url, settle, seconds):
    """Cores of the whole browser at the prompt and while terrain runs,
    the canvas box, and the rates of pictures, canvas updates and display
    refreshes while it runs."""
    page = open_at_prompt(browser, url)
    box = page.evaluate("(() => { const r = document.getElementById('screen')"
                        ".getBoundingClientRect(); return [r.width, r.height]; })()")
    time.sleep(settle)
    browser_pids = lambda: process_tree(browser.process.pid)  # noqa: E731
    prompt = cores(browser_pids, seconds)
    web_test.type_text(page, "1\r")
    page.wait_for("demos.width === 320", timeout=30)
    time.sleep(settle)
    page.evaluate(COUNT_REFRESHES)
    start = page.evaluate("[demos.frames, demos.drawn, refreshes, performance.now()]")
    running = cores(browser_pids, seconds)
    end = page.evaluate("[demos.frames, demos.drawn, refreshes, performance.now()]")
    browser.close_page(page)
    rates = [(b - a) * 1000.0 / (end[3] - start[3]) for a, b in zip(start[:3], end[:3])]
    return prompt, running, box, rates


def native_costs(native, settle, seconds):
    """Cores of the native terrain plus its private Xvfb, at the prompt
    and while it runs scene 1, in a window of WINDOW."""
    results = []
    for script in ("", "line 1\n"):
        folder = tempfile.mkdtemp(prefix="web-bench-")
        keys = os.path.join(folder, "keys.txt")
        with open(keys, "w") as f:
            f.write(script)
        # What each says on standard error, for the message should one end.
        xvfb_said = tempfile.TemporaryFile(mode="w+")
        program_said = tempfile.TemporaryFile(mode="w+")
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=(write,),
                                stdout=subprocess.DEVNULL, stderr=xvfb_said)
        os.close(write)
        # Xvfb writes its number, then a line end, once it takes clients: a
        # pipe closed after the number alone would fail its second write and
        # end it.
        said = b""
        while not said.endswith(b"\n"):
            got = os.read(read, 64)
            if not got:
                break
            said += got
        os.close(read)
        display = said.decode().strip()
        env = dict(os.environ, DISPLAY=":" + display)
        args = [os.path.join(native, "terrain", "terrain"), "--data=" + os.path.join(native, "data"),
                f"--window={WINDOW[0]}x{WINDOW[1]}"]
        if script:
            args.append("--script=" + keys)
        program = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=program_said)
        try:
            time.sleep(settle)
            if program.poll() is not None:
                def said(f):
                    f.seek(0)
                    return " | ".join(f.read().strip().splitlines()[-6:])
                raise RuntimeError(f"the native terrain ended early (status {program.returncode}) on "
                                   f"display :{display}: {said(program_said)}; Xvfb "
                                   f"({'running' if xvfb.poll() is None else f'status {xvfb.returncode}'}): "
                                   f"{said(xvfb_said)}")
            results.append(cores(lambda: [program.pid, xvfb.pid], seconds))
        finally:
            for p in (program, xvfb):
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            os.remove(keys)
            os.rmdir(folder)
            xvfb_said.close()
            program_said.close()
    return results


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
    parser.add_argument("--settle", type=float, default=10.0)
    parser.add_argument("--prompt-only", action="store_true",
                        help="measure only the browser's cores at terrain's prompt")
    args = parser.parse_args()
    web = os.path.abspath(args.web)
    native = os.path.abspath(args.native)

    server = web_test.Server(web, any_folder=True)
    browser = cdp.Browser()
    rows = []
    if args.prompt_only:
        try:
            prompt = prompt_cores(browser, server.url + "site/#terrain", args.settle,
                                  args.seconds)
        finally:
            browser.close()
            server.close()
        print(f"cores at terrain's prompt over {args.seconds:.0f} s, all the browser's "
              f"processes: {prompt:.3f} (aim: 0.03 at most)")
        return 0
    try:
        # The processor share, the browser's and the native program's.
        prompt, running, box, rates = browser_costs(browser, server.url + "site/#terrain",
                                                    args.settle, args.seconds)
        native_prompt, native_running = native_costs(native, args.settle, args.seconds)
        size = f"{box[0]:.0f} x {box[1]:.0f} canvas, {WINDOW[0]} x {WINDOW[1]} window"
        rows.append((f"cores at terrain's prompt over {args.seconds:.0f} s, all the browser's "
                     "processes", f"{prompt:.3f}", f"aim: 0.03 at most; native program + "
                     f"Xvfb {native_prompt:.3f} ({size})"))
        rows.append((f"cores while terrain runs over {args.seconds:.0f} s, all the browser's "
                     "processes", f"{running:.3f}",
                     f"{running / max(native_running, 1e-9):.2f} x native program + Xvfb "
                     f"{native_running:.3f} (aim: 2 x at most)"))
        rows.append(("while terrain runs: pictures / canvas updates / display refreshes a second",
                     f"{rates[0]:.1f} / {rates[1]:.1f} / {rates[2]:.1f}",
                     f"{rates[1] / max(rates[2], 1e-9):.2f} canvas updates a refresh (aim: 1 at most)"))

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
        web_test.type_text(page, "1\r")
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
