// The command line: the options every program takes, their checks, --help
// and --version.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "hostio.h"
#include "machine.h"

#ifndef DEMOS_VERSION
#define DEMOS_VERSION "0"
#endif

namespace platform {

using namespace internal;

namespace {

[[noreturn]] void Usage(const char* fmt, const std::string& what) {
  std::fprintf(stderr, "%s: ", Name());
  std::fprintf(stderr, fmt, hostio::Printable(what).c_str());
  std::fprintf(stderr, " (see --help)\n");
  std::exit(2);
}

void PrintHelp() {
  std::printf(
      "Usage: %s [OPTION]...\n"
      "Runs the %s demonstration in a window (320 x 200, 256 colours).\n"
      "\n"
      "  --headless           run without a window (virtual clock, no wall time)\n"
      "  --data=DIR           run in DIR, where the data files are\n"
      "  --script=FILE        replay keys and console lines from FILE\n"
      "  --frames=N           stop after N frames\n"
      "  --capture=LIST       capture frames as PNG: all, or N,A-B,...\n"
      "  --capture-dir=DIR    where captures go (default .)\n"
      "  --capture-exit=FILE  capture the screen as the program left it\n"
      "  --record=FILE        record the run: FILE.mp4, .webm or .mkv a video\n"
      "                       with every frame at its own time (.mkv lossless);\n"
      "                       any other name (FILE.gif) an animated GIF, its\n"
      "                       delays in 1/100 s\n"
      "  --pace=FPS|off       frames a second at most (default 70 in a window,\n"
      "                       off headless)\n"
      "  --poll-limit=N|off   key-table reads per retrace at most (default 6200\n"
      "                       in a window, off headless)\n"
      "  --keys=once|held     a toggle key acts once per press (default), or\n"
      "                       every frame while it is held\n"
      "  --window=WxH         window size in pixels\n"
      "  --fullscreen         start in fullscreen (F11 toggles)\n"
      "  --square-pixels      square pixels instead of the 4:3 picture\n"
      "  --heap=BYTES         heap budget (default 614400)\n"
      "  --help               show this help and exit\n"
      "  --version            show the version and exit\n",
      Name(), Name());
}

// What was printed must have reached standard output: a write that failed
// (a full disk, a closed pipe) is an error, not a silent success.
[[noreturn]] void ExitAfterPrinting(const char* what) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write %s to standard output: %s\n", Name(), what,
                 std::strerror(errno));
    std::exit(1);
  }
  std::exit(0);
}

bool ParseCount(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

bool ParseCaptureList(std::string_view text, Options& o);

}  // namespace

namespace internal {

Options HeadlessOptions() {
  Options o;
  o.headless = true;
  return o;
}

int64_t PollLimitOf(const Options& o) {
  if (o.pollLimit >= 0) return o.pollLimit;
  // About 6200 reads per retrace make one full 5 x 5 search of shapefind's
  // picture (some 437,000 reads) take a second; a frame loop reads a few
  // dozen times a frame and never meets the limit.
  return o.headless ? 0 : 6200;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.string();
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  const char* valued[] = {"data",  "script", "frames", "capture", "capture-dir", "capture-exit",
                          "record", "pace", "poll-limit", "window", "heap", "keys"};
  const char* flags[] = {"headless", "fullscreen", "square-pixels", "help", "version"};
  bool help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) Usage("unexpected argument '%s'", arg);
    std::string name = arg.substr(2);
    std::string value;
    bool hasValue = false;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    bool isFlag = std::find_if(std::begin(flags), std::end(flags),
                               [&](const char* f) { return name == f; }) != std::end(flags);
    bool isValued = std::find_if(std::begin(valued), std::end(valued),
                                 [&](const char* f) { return name == f; }) != std::end(valued);
    if (!isFlag && !isValued) Usage("unknown option '%s'", "--" + name);
    if (isFlag) {
      if (hasValue) Usage("option '%s' takes no value", "--" + name);
      if (name == "headless") o.headless = true;
      if (name == "fullscreen") o.window.fullscreen = true;
      if (name == "square-pixels") o.window.squarePixels = true;
      if (name == "help") help = true;
      if (name == "version") version = true;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= argc) Usage("option '%s' needs a value", "--" + name);
      value = argv[++i];
    }
    std::string bad = "--" + name + "=" + value;
    if (name == "data") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.dataDir = value;
    } else if (name == "script") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.scriptPath = value;
    } else if (name == "frames") {
      if (!ParseCount(value, o.frameLimit) || o.frameLimit == 0) {
        Usage("bad value in '%s' (a frame count of 1 or more)", bad);
      }
    } else if (name == "capture") {
      o.captureAll = false;
      o.captureRanges.clear();
      if (!ParseCaptureList(value, o)) Usage("bad value in '%s' (all, or frames like 1,5,10-20)", bad);
    } else if (name == "capture-dir") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.captureDir = value;
    } else if (name == "capture-exit") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.captureExit = value;
    } else if (name == "record") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.recordPath = value;
    } else if (name == "pace") {
      if (value == "off") {
        o.pace = 0;
      } else {
        char* end = nullptr;
        double fps = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(fps > 0 && fps <= 100000)) {
          Usage("bad value in '%s' (frames a second, or off)", bad);
        }
        o.pace = fps;
      }
    } else if (name == "poll-limit") {
      uint64_t n = 0;
      if (value == "off") {
        o.pollLimit = 0;
      } else if (ParseCount(value, n) && n > 0 && n <= 1000000000) {
        o.pollLimit = static_cast<int64_t>(n);
      } else {
        Usage("bad value in '%s' (reads per retrace, or off)", bad);
      }
    } else if (name == "window") {
      size_t x = value.find('x');
      uint64_t w = 0, h = 0;
      if (x == std::string::npos || !ParseCount(value.substr(0, x), w) ||
          !ParseCount(value.substr(x + 1), h) || w == 0 || h == 0 || w > 16384 || h > 16384) {
        Usage("bad value in '%s' (WIDTHxHEIGHT)", bad);
      }
      o.window.width = static_cast<int>(w);
      o.window.height = static_cast<int>(h);
    } else if (name == "keys") {
      if (value != "once" && value != "held") Usage("bad value in '%s' (once or held)", bad);
      o.heldKeys = value == "held";
    } else if (name == "heap") {
      uint64_t n = 0;
      if (!ParseCount(value, n) || n > 0x7FFFFFFF) Usage("bad value in '%s' (bytes)", bad);
      o.heap = static_cast<uint32_t>(n);
    }
  }
  if (help) {
    PrintHelp();
    ExitAfterPrinting("the help");
  }
  if (version) {
    std::printf("%s %s\n", Name(), DEMOS_VERSION);
    ExitAfterPrinting("the version");
  }
  return o;
}

}  // namespace internal

namespace {

bool ParseCaptureList(std::string_view text, Options& o) {
  if (text == "all") {
    o.captureAll = true;
    return true;
  }
  if (text.empty()) return false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(pos, comma - pos);
    pos = comma + 1;
    size_t dash = item.find('-');
    uint64_t from = 0, to = 0;
    if (dash == std::string_view::npos) {
      if (!ParseCount(item, from)) return false;
      to = from;
    } else if (!ParseCount(item.substr(0, dash), from) || !ParseCount(item.substr(dash + 1), to)) {
      return false;
    }
    if (from == 0 || to < from) return false;
    o.captureRanges.push_back({from, to});
  }
  return true;
}

}  // namespace

}  // namespace platform
