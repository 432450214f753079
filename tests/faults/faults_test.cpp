// The programs and vgaconv as a hostile user or a hostile file meets them:
// outputs onto FIFOs, devices and old files under a file-size limit, FIFOs
// and folders in place of data files and scripts, scripts whose words are
// escape sequences, NULs or a megabyte long, counts at the end of the
// 64-bit range, a full standard output, a lost display, Ctrl+Z under dash.
// Each case says its command, its exit status, what it says on standard
// error and every file its folder holds afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/ioctl.h>

#include <chrono>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

// What stands at a name in a case's folder, before or after the run.
enum class Kind {
  kFifo,    // a FIFO
  kDevice,  // a character device (the null device's numbers; root only)
  kFolder,  // an empty folder
  kOld,     // a regular file holding kOldBytes: after the run, unchanged
  kData,    // a copy of the generated data folder
  kPng,     // a PNG file
  kGif,     // a whole GIF file (header to trailer)
  kBytes,   // a regular file holding the entry's bytes (made only)
  kMade,    // a regular file holding what the entry's `made` makes (made only)
  kStdout,  // a link to /proc/self/fd/1: the program's own standard output
  kLink,    // a symbolic link to the entry's bytes (a name)
  kSparse,  // a sparse regular file of the entry's bytes (a decimal size)
  kAny,     // whatever the run left (a folder of data, say)
};

const std::string kOldBytes = "old bytes that must survive\n";

struct Entry {
  std::string name;  // relative to the case's folder
  Kind kind;
  std::string bytes = "";  // for kBytes
  // For kMade: makes the bytes (a large fixture, made only by the cases
  // that use it).
  std::string (*made)() = nullptr;
};

enum class Out { kFile, kFull };  // standard output: a file beside the folder, or /dev/full

struct Case {
  const char* name;
  const char* program;  // terrain, sprites3d, pointcloud, shapefind or vgaconv
  // {data} the generated data, {keys} the key script, {work} the folder.
  std::vector<std::string> args;
  std::vector<Entry> before;  // made in the folder, in order
  std::string script;         // the key script's text
  int status;
  std::vector<std::string> said;  // each on standard error
  std::vector<Entry> after;       // every entry of the folder afterwards
  Out out = Out::kFile;
  rlim_t sizeLimit = 0;  // the child's file-size limit in bytes; 0 none
  std::string outStarts = "";  // what standard output starts with, when given
  std::vector<std::string> printed = {};  // each on standard output
  long peakMb = 0;  // when given, the run's peak memory stays below this
  rlim_t addressLimit = 0;  // the child's address-space limit in bytes; 0 none
};

// The sanitizers reserve far more address space than any limit here.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Exe(const std::string& program) {
  if (program == "terrain") return TERRAIN_EXE;
  if (program == "sprites3d") return SPRITES3D_EXE;
  if (program == "pointcloud") return POINTCLOUD_EXE;
  if (program == "shapefind") return SHAPEFIND_EXE;
  if (program == "groundgaps") return GROUNDGAPS_EXE;
  return VGACONV_EXE;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Make(const fs::path& path, Kind kind, const std::string& bytes, std::string (*made)() = nullptr) {
  std::error_code ec;
  fs::remove_all(path, ec);
  switch (kind) {
    case Kind::kBytes: std::ofstream(path, std::ios::binary) << bytes; break;
    case Kind::kMade: std::ofstream(path, std::ios::binary) << made(); break;
    case Kind::kStdout: ASSERT_EQ(symlink("/proc/self/fd/1", path.c_str()), 0); break;
    case Kind::kLink: ASSERT_EQ(symlink(bytes.c_str(), path.c_str()), 0); break;
    case Kind::kSparse: {
      std::ofstream(path, std::ios::binary).put('\0');
      ASSERT_EQ(truncate(path.c_str(), std::stoll(bytes)), 0);
      break;
    }
    case Kind::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Kind::kDevice: ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); break;
    case Kind::kFolder: fs::create_directory(path); break;
    case Kind::kOld: std::ofstream(path, std::ios::binary) << kOldBytes; break;
    case Kind::kData: fs::copy(DATA_DIR, path, fs::copy_options::recursive); break;
    default: FAIL() << "not made by a case";
  }
}

// Checks what stands at path; a message when it is not that kind.
std::string Check(const fs::path& path, Kind kind) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  const bool read = kind == Kind::kOld || kind == Kind::kPng || kind == Kind::kGif;
  const std::string bytes = read && S_ISREG(st.st_mode) ? Slurp(path) : "";
  switch (kind) {
    case Kind::kFifo: return S_ISFIFO(st.st_mode) ? "" : "not a FIFO any more";
    case Kind::kDevice: return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3) ? "" : "not the device any more";
    case Kind::kFolder: return S_ISDIR(st.st_mode) ? "" : "not a folder";
    case Kind::kStdout:
    case Kind::kLink: return S_ISLNK(st.st_mode) ? "" : "not a link any more";
    case Kind::kOld: return bytes == kOldBytes ? "" : "changed";
    case Kind::kPng: return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 ? "" : "not a PNG";
    case Kind::kGif: return bytes.compare(0, 6, "GIF89a") == 0 && bytes.back() == ';' ? "" : "not a whole GIF";
    default: return "";
  }
}

struct Ran {
  int status = -1;  // exit status; -1 ended by a signal (or killed as hung)
  std::string out, err;
  long peakKb = 0;  // the child's largest resident set
};

// Runs the command in folder with standard input empty, killed when it is
// still running after 20 s (a hang).
Ran RunIn(const fs::path& folder, const std::vector<std::string>& argv, Out out, rlim_t sizeLimit,
          rlim_t addressLimit, const fs::path& outFile, const fs::path& errFile) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int o = out == Out::kFull ? open("/dev/full", O_WRONLY)
                              : open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (sizeLimit != 0) {
      // The limit for this child only; SIGXFSZ as the shell leaves it.
      rlimit limit{sizeLimit, sizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (addressLimit != 0) {
      rlimit limit{addressLimit, addressLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Ran r;
  int wstatus = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  rusage usage {};
  while (wait4(pid, &wstatus, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      wait4(pid, &wstatus, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.peakKb = usage.ru_maxrss;
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (out == Out::kFile) r.out = Slurp(outFile);
  r.err = Slurp(errFile);
  return r;
}

std::string Substitute(std::string arg, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    for (size_t at = arg.find(key); at != std::string::npos; at = arg.find(key, at + value.size())) {
      arg.replace(at, key.size(), value);
    }
  }
  return arg;
}

// A case with a folder of its own, removed afterwards.
template <typename Param>
class InFolder : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    static int serial = 0;
    root_ = fs::temp_directory_path() / ("faults-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    fs::create_directories(root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

using Faults = InFolder<Case>;

// Scripts that bring each program to its frames and end nothing early.
const char kTerrainKeys[] = "line 1\n";
const char kSprites3dKeys[] = "wait 10 polls\ntap Space\n";
const char kShapefindKeys[] = "tap Space\n";

// The options of a short headless run of program.
std::vector<std::string> Short(const char* frames, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--headless", "--data={data}", "--script={keys}", std::string("--frames=") + frames};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_P(Faults, EndAsTheyShouldAndLeaveOnlyWhatTheyShould) {
  const Case& c = GetParam();
  const bool needsRoot = [&] {
    for (const Entry& e : c.before) if (e.kind == Kind::kDevice) return true;
    return false;
  }();
  if (needsRoot && geteuid() != 0) GTEST_SKIP() << "device nodes need root";
  if (c.addressLimit != 0 && kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizers";
  const fs::path work = root_ / "work";
  for (const Entry& e : c.before) {
    ASSERT_NO_FATAL_FAILURE(Make(work / e.name, e.kind, e.bytes, e.made));
  }
  const fs::path keys = root_ / "keys.txt";
  std::ofstream(keys, std::ios::binary) << c.script;
  const std::map<std::string, std::string> values = {
      {"{data}", DATA_DIR}, {"{keys}", keys.string()}, {"{work}", work.string()}};
  std::vector<std::string> argv = {Exe(c.program)};
  for (const std::string& a : c.args) argv.push_back(Substitute(a, values));

  Ran r = RunIn(work, argv, c.out, c.sizeLimit, c.addressLimit, root_ / "out.txt", root_ / "err.txt");

  EXPECT_EQ(r.status, c.status) << r.err;
  for (const std::string& text : c.said) {
    EXPECT_NE(r.err.find(Substitute(text, values)), std::string::npos) << "expected \"" << text << "\" in:\n" << r.err;
  }
  // No message carries outside text raw or unbounded.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\0'), std::string::npos);
  EXPECT_LT(r.err.size(), 1000u);
  if (!c.outStarts.empty()) {
    EXPECT_EQ(r.out.compare(0, c.outStarts.size(), c.outStarts), 0);
  }
  for (const std::string& text : c.printed) {
    EXPECT_NE(r.out.find(Substitute(text, values)), std::string::npos) << "expected \"" << text << "\" in:\n" << r.out;
  }
  if (c.peakMb != 0) {
    EXPECT_LT(r.peakKb, c.peakMb * 1024) << "peak memory in KB";
  }

  // Every entry left, and nothing else (no temporary file, no partial file).
  std::map<std::string, Kind> expected;
  for (const Entry& e : c.after) expected[fs::path(e.name).begin()->string()] = e.kind;
  for (const auto& entry : fs::directory_iterator(work)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(expected.count(name)) << "left behind: " << name;
  }
  for (const Entry& e : c.after) {
    EXPECT_EQ(Check(work / e.name, e.kind), "") << e.name;
  }
  // No temporary file is left, and every file and folder has the mode a
  // plain create gives (the ones made here are made so too).
  const mode_t mask = umask(0);
  umask(mask);
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find(".part") == std::string::npos && name.find(".tmp") == std::string::npos)
        << "temporary file left: " << entry.path();
    struct stat st {};
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << entry.path();
    } else if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask) << entry.path();
    }
  }
}

// One sprite record of 300 x 300 pixels: more than a heap block holds.
const std::string kBigVsp = std::string("\x2c\x01\x2c\x01", 4) + std::string(300 * 300, '\x01');

// A 2 x 2 true-colour PNG: no sprite without a palette to map it onto.
std::string TrueColourPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_RGB;
  const uint8_t pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  std::vector<uint8_t> bytes(1024);
  png_alloc_size_t size = bytes.size();
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr)) return "";
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(size));
}

// An 8 x 8 grey PNG: a height map for vgaconv scene.
std::string GreyPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 8;
  image.height = 8;
  image.format = PNG_FORMAT_GRAY;
  uint8_t pixels[64];
  for (int i = 0; i < 64; ++i) pixels[i] = static_cast<uint8_t>(i * 3);
  std::vector<uint8_t> bytes(2048);
  png_alloc_size_t size = bytes.size();
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr)) return "";
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(size));
}

// A grey PNG of one value throughout: 8 or 16 bits.
std::string ConstantPng(int width, int height, int depth, uint16_t value) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = depth == 16 ? PNG_FORMAT_LINEAR_Y : PNG_FORMAT_GRAY;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint16_t> wide(count, value);
  std::vector<uint8_t> narrow(count, static_cast<uint8_t>(value));
  const void* pixels = depth == 16 ? static_cast<const void*>(wide.data()) : narrow.data();
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) return "";
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr)) return "";
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(size));
}

// A PCX picture of 65534 x 4000 pixels in runs of 63: 8 MB that decode
// to 262 MB, twice (the stream and the picture).
std::string HugePcx() {
  static const std::string bytes = [] {
    std::string header(128, '\0');
    const auto put16 = [&](size_t at, unsigned v) {
      header[at] = static_cast<char>(v & 0xFF);
      header[at + 1] = static_cast<char>(v >> 8);
    };
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    put16(8, 65533);
    put16(10, 3999);
    header[65] = 1;
    put16(66, 65534);
    std::string runs;
    for (size_t n = size_t{65534} * 4000 / 63 + 1; n > 0; --n) runs += "\xFF";
    std::string pcx = header;
    pcx.reserve(128 + runs.size() * 2 + 769);
    for (char c : runs) {
      pcx += c;
      pcx += '\0';
    }
    pcx += '\x0C';
    pcx += std::string(768, '\0');
    return pcx;
  }();
  return bytes;
}

// A key script of 690,000 taps: under the size limit, but more than the
// program can parse in 80 MB.
std::string ManyTaps() {
  std::string script;
  for (int i = 0; i < 690000; ++i) script += "tap A\n";
  return script;
}

// The grey PNG with its last 16 bytes cut off: the stream ends early.
std::string TruncatedPng() {
  const std::string whole = GreyPng();
  return whole.substr(0, whole.size() - 16);
}

const Case kCases[] = {
    // Outputs: an old file under a size limit stays; FIFOs and devices are
    // left alone; the program's own standard output is written in place.
    {"CaptureOverAnOldFileUnderASizeLimit", "terrain", Short("3", {"--capture-exit=old.png"}),
     {{"old.png", Kind::kOld}}, kTerrainKeys, 1, {"terrain: cannot write {work}/old.png: File too large"},
     {{"old.png", Kind::kOld}}, Out::kFile, 4096},
    {"FrameCaptureOverAnOldFileUnderASizeLimit", "sprites3d",
     Short("3", {"--capture=2", "--capture-dir={work}"}), {{"frame-000002.png", Kind::kOld}}, kSprites3dKeys, 1,
     {"sprites3d: cannot write {work}/frame-000002.png: File too large"}, {{"frame-000002.png", Kind::kOld}},
     Out::kFile, 4096},
    {"CaptureOntoAFifo", "terrain", Short("3", {"--capture-exit=fifo"}), {{"fifo", Kind::kFifo}}, kTerrainKeys, 1,
     {"terrain: cannot write {work}/fifo: is a FIFO"}, {{"fifo", Kind::kFifo}}},
    {"CaptureOntoADevice", "terrain", Short("3", {"--capture-exit=null"}), {{"null", Kind::kDevice}}, kTerrainKeys,
     1, {"terrain: cannot write {work}/null: is a device"}, {{"null", Kind::kDevice}}},
    {"CaptureOntoAFolder", "terrain", Short("3", {"--capture-exit=shots"}), {{"shots", Kind::kFolder}},
     kTerrainKeys, 1, {"terrain: cannot write {work}/shots: is a folder"}, {{"shots", Kind::kFolder}}},
    {"RecordOntoAFifo", "pointcloud", Short("3", {"--record=fifo"}), {{"fifo", Kind::kFifo}}, "", 2,
     {"pointcloud: cannot record to 'fifo': is a FIFO"}, {{"fifo", Kind::kFifo}}},
    {"RecordOntoADevice", "pointcloud", Short("3", {"--record=null"}), {{"null", Kind::kDevice}}, "", 2,
     {"pointcloud: cannot record to 'null': is a device"}, {{"null", Kind::kDevice}}},
    {"RecordUnderASizeLimit", "pointcloud", Short("20", {"--record=run.gif", "--pace=70"}), {}, "", 1,
     {"pointcloud: cannot write {work}/run.gif: File too large"}, {}, Out::kFile, 4096},
    // (A link of the folder's own rather than /dev/stdout, so that a build
    // that renames onto it cannot replace the system's.)
    {"RecordToStandardOutputInPlace", "pointcloud", Short("20", {"--record=stdout", "--pace=70"}),
     {{"stdout", Kind::kStdout}}, "", 0, {}, {{"stdout", Kind::kStdout}}, Out::kFile, 0, "GIF89a"},
    {"ConvertOntoAFifo", "vgaconv", {"pcx2png", "{data}/canyon.pcx", "fifo"}, {{"fifo", Kind::kFifo}}, "", 1,
     {"vgaconv: cannot write fifo: is a FIFO"}, {{"fifo", Kind::kFifo}}},
    {"ConvertOntoADevice", "vgaconv", {"pcx2png", "{data}/canyon.pcx", "null"}, {{"null", Kind::kDevice}}, "", 1,
     {"vgaconv: cannot write null: is a device"}, {{"null", Kind::kDevice}}},
    {"ConvertOverAnOldFileUnderASizeLimit", "vgaconv", {"pcx2png", "{data}/canyon.pcx", "old.png"},
     {{"old.png", Kind::kOld}}, "", 1, {"vgaconv: cannot write old.png: File too large"}, {{"old.png", Kind::kOld}},
     Out::kFile, 4096},
    {"ConvertUnderASizeLimit", "vgaconv", {"pcx2png", "{data}/canyon.pcx", "new.png"}, {}, "", 1,
     {"vgaconv: cannot write new.png: File too large"}, {}, Out::kFile, 4096},
    {"SceneOntoAFifo", "vgaconv", {"scene", "heights.png", "out"},
     {{"heights.png", Kind::kBytes, GreyPng()}, {"out", Kind::kFolder}, {"out/hfbump1.pcx", Kind::kFifo}}, "", 1,
     {"vgaconv: cannot write out/hfbump1.pcx: is a FIFO"}, {{"heights.png", Kind::kAny}, {"out/hfbump1.pcx", Kind::kFifo}}},
    {"SceneFromAFifo", "vgaconv", {"scene", "heights.png", "out"}, {{"heights.png", Kind::kFifo}, {"out", Kind::kFolder}},
     "", 1, {"vgaconv: heights.png: cannot open: is not a regular file"},
     {{"heights.png", Kind::kFifo}, {"out", Kind::kFolder}}},
    {"ConvertOverAnOldFile", "vgaconv", {"pcx2png", "{data}/canyon.pcx", "old.png"}, {{"old.png", Kind::kOld}}, "",
     0, {}, {{"old.png", Kind::kPng}}},

    // Missing folders: the last level is made, more is refused.
    {"CaptureFolderOneLevelMissing", "sprites3d", Short("3", {"--capture=2", "--capture-dir=shots"}), {},
     kSprites3dKeys, 0, {}, {{"shots", Kind::kAny}}},
    {"CaptureFolderTwoLevelsMissing", "sprites3d", Short("3", {"--capture=2", "--capture-dir=a/shots"}), {},
     kSprites3dKeys, 2, {"sprites3d: cannot use capture folder 'a/shots': folder '{work}/a' does not exist"}, {}},
    {"ExitCaptureTwoLevelsMissing", "terrain", Short("3", {"--capture-exit=a/b/exit.png"}), {}, kTerrainKeys, 1,
     {"terrain: cannot write {work}/a/b/exit.png: folder '{work}/a' does not exist"}, {}},
    {"RecordFolderOneLevelMissing", "pointcloud", Short("3", {"--record=gifs/run.gif"}), {}, "", 0, {},
     {{"gifs", Kind::kAny}}},
    {"RecordFolderTwoLevelsMissing", "pointcloud", Short("3", {"--record=a/gifs/run.gif"}), {}, "", 2,
     {"pointcloud: cannot record to 'a/gifs/run.gif': folder '{work}/a' does not exist"}, {}},

    // FIFOs in place of data files are refused as folders are: no hang.
    {"TerrainDataFifo", "terrain", {"--headless", "--data=data", "--script={keys}", "--frames=5"},
     {{"data", Kind::kData}, {"data/hflandc2.pcx", Kind::kFifo}, {"data/hflandbm.pcx", Kind::kFifo}}, kTerrainKeys, 0,
     {}, {{"data", Kind::kAny}}},
    {"Sprites3dDataFifo", "sprites3d", {"--headless", "--data=data", "--script={keys}", "--frames=5"},
     {{"data", Kind::kData}, {"data/stars.pcx", Kind::kFifo}, {"data/btnsbls.vsp", Kind::kFifo}}, kSprites3dKeys, 0,
     {}, {{"data", Kind::kAny}}},
    {"Sprites3dDataFolder", "sprites3d", {"--headless", "--data=data", "--script={keys}", "--frames=5"},
     {{"data", Kind::kData}, {"data/stars.pcx", Kind::kFolder}, {"data/btnsbls.vsp", Kind::kFolder}},
     kSprites3dKeys, 0, {}, {{"data", Kind::kAny}}},
    {"PointcloudDataFifo", "pointcloud", {"--headless", "--data=data", "--frames=5"},
     {{"data", Kind::kData}, {"data/ship.vsp", Kind::kFifo}, {"data/ship.pal", Kind::kFifo}}, "", 0, {},
     {{"data", Kind::kAny}}},
    {"ShapefindDataFifo", "shapefind", {"--headless", "--data=data", "--script={keys}", "--frames=5"},
     {{"data", Kind::kData}, {"data/canyon.pcx", Kind::kFifo}, {"data/cany77.vsp", Kind::kFifo}}, kShapefindKeys, 0,
     {}, {{"data", Kind::kAny}}},
    {"ShapefindDataDevice", "shapefind", {"--headless", "--data=data", "--script={keys}", "--frames=5"},
     {{"data", Kind::kData}, {"data/canyon.pcx", Kind::kDevice}}, kShapefindKeys, 0, {}, {{"data", Kind::kAny}}},
    {"DescribeAFifo", "vgaconv", {"describe", "fifo.pcx"}, {{"fifo.pcx", Kind::kFifo}}, "", 1,
     {"vgaconv: cannot open fifo.pcx: is not a regular file"}, {{"fifo.pcx", Kind::kFifo}}},

    // Errors that name the file.
    {"ReadErrorNamesTheFile", "sprites3d", {"--headless", "--data=data", "--script={keys}", "--frames=5"},
     {{"data", Kind::kData}, {"data/stars.pcx", Kind::kBytes, "x"}}, kSprites3dKeys, 100, {"Runtime error 100\nsprites3d: while reading 'stars.pcx'\n"},
     {{"data", Kind::kAny}}},
    {"HeapErrorNamesTheFile", "shapefind", {"--headless", "--data=data", "--script={keys}", "--frames=5"},
     {{"data", Kind::kData}, {"data/cany77.vsp", Kind::kBytes, kBigVsp}}, kShapefindKeys, 203, {"Runtime error 203\nshapefind: while reading 'cany77.vsp'\n"},
     {{"data", Kind::kAny}}},
    {"DescribeAFolder", "vgaconv", {"describe", "{work}"}, {}, "", 1, {"vgaconv: cannot open {work}: is a folder"},
     {}},
    {"UnsuitablePngNamed", "vgaconv", {"dir2vsp", "sprites", "out.vsp"},
     {{"sprites", Kind::kFolder}, {"sprites/bad.png", Kind::kBytes, TrueColourPng()}}, "", 1,
     {"vgaconv: sprites/bad.png: "}, {{"sprites", Kind::kAny}}},
    {"SpriteFolderIntoAnEmptyFolder", "vgaconv", {"vsp2dir", "{data}/ship.vsp", "out"}, {{"out", Kind::kFolder}},
     "", 0, {}, {{"out/001.png", Kind::kPng}}},
    {"SpriteFolderOntoAFifo", "vgaconv", {"vsp2dir", "{data}/ship.vsp", "out"}, {{"out", Kind::kFifo}}, "", 1,
     {"vgaconv: out already exists and is not an empty folder"}, {{"out", Kind::kFifo}}},

    // Key scripts: not a regular file, hostile words, counts at the end of
    // the range.
    {"ScriptIsAFolder", "terrain", {"--headless", "--script=keys"}, {{"keys", Kind::kFolder}}, "", 2,
     {"terrain: cannot read script 'keys': is a folder\n"}, {{"keys", Kind::kFolder}}},
    {"ScriptIsAFifo", "terrain", {"--headless", "--script=keys"}, {{"keys", Kind::kFifo}}, "", 2,
     {"terrain: cannot read script 'keys': is not a regular file\n"}, {{"keys", Kind::kFifo}}},
    {"ScriptIsADevice", "terrain", {"--headless", "--script=keys"}, {{"keys", Kind::kDevice}}, "", 2,
     {"terrain: cannot read script 'keys': is not a regular file\n"}, {{"keys", Kind::kDevice}}},
    {"ScriptWordWithEscapes", "terrain", {"--headless", "--script={keys}"}, {}, "press \x1b]0;owned\x07\x1b[2J\n", 2,
     {":1: unknown key '\\x1B]0;owned\\x07\\x1B[2J'\n"}, {}},
    {"ScriptWordWithANul", "terrain", {"--headless", "--script={keys}"}, {}, std::string("wait 5 fr\0mes\n", 14), 2,
     {":1: unknown unit 'fr\\x00mes' (frames, polls or ms)\n"}, {}},
    {"ScriptWordWithAByteOrderMark", "terrain", {"--headless", "--script={keys}"}, {}, "\xEF\xBB\xBFwait 5\n", 2,
     {":1: unknown command '\\xEF\\xBB\\xBFwait'\n"}, {}},
    {"ScriptWordOfAMegabyte", "terrain", {"--headless", "--script={keys}"}, {},
     "press " + std::string(1 << 20, 'A') + "\n", 2, {":1: unknown key 'AAAAAAAAAA", "AAA...'\n"}, {}},
    {"LongestWaitDoesNotEndAtOnce", "sprites3d", Short("40", {"--capture=40", "--capture-dir=."}), {},
     "wait 10 polls\ntap Space\nwait 5\nwait 18446744073709551615\nhold Esc 1\n", 0, {},
     {{"frame-000040.png", Kind::kPng}}},
    {"LongestHoldDoesNotEndAtOnce", "sprites3d", Short("40", {"--capture=40", "--capture-dir=."}), {},
     "wait 10 polls\ntap Space\nwait 5\nhold A 18446744073709551615\nhold Esc 1\n", 0, {},
     {{"frame-000040.png", Kind::kPng}}},
    {"LongestPollWaitDoesNotEndAtOnce", "sprites3d", Short("40", {"--capture=40", "--capture-dir=."}), {},
     "wait 10 polls\ntap Space\nwait 5\nwait 18446744073709551615 polls\nhold Esc 1\n", 0, {},
     {{"frame-000040.png", Kind::kPng}}},

    // A full standard output is an error.
    {"HelpToAFullOutput", "terrain", {"--help"}, {}, "", 1,
     {"terrain: cannot write the help to standard output: No space left on device\n"}, {}, Out::kFull},
    {"VersionToAFullOutput", "sprites3d", {"--version"}, {}, "", 1,
     {"sprites3d: cannot write the version to standard output: No space left on device\n"}, {}, Out::kFull},
    {"PointcloudHelpToAFullOutput", "pointcloud", {"--help"}, {}, "", 1, {"pointcloud: cannot write the help"}, {},
     Out::kFull},
    {"ShapefindVersionToAFullOutput", "shapefind", {"--version"}, {}, "", 1, {"shapefind: cannot write the version"},
     {}, Out::kFull},
    {"DescribeToAFullOutput", "vgaconv", {"describe", "{data}/canyon.pal"}, {}, "", 1,
     {"vgaconv: cannot write to standard output: No space left on device\n"}, {}, Out::kFull},

    // Small files that claim gigabytes: refused by their size, unread.
    {"ScriptOfTwoGigabytes", "terrain", {"--headless", "--script=big.keys"}, {{"big.keys", Kind::kSparse, "2147483648"}},
     "", 2, {"terrain: cannot read script 'big.keys': 2147483648 bytes, more than a key script holds (at most 4 MB)\n"},
     {{"big.keys", Kind::kAny}}, Out::kFile, 0, "", {}, 100},
    {"PaletteToPngOfAGigabyteAndAHalf", "vgaconv", {"pal2png", "big.pal", "out.png"},
     {{"big.pal", Kind::kSparse, "1610612736"}}, "", 1,
     {"vgaconv: big.pal: a palette file holds at most 768 bytes (this one has 1610612736)\n"}, {{"big.pal", Kind::kAny}},
     Out::kFile, 0, "", {}, 100},
    {"DescribeAPaletteOfAGigabyteAndAHalf", "vgaconv", {"describe", "big.pal"}, {{"big.pal", Kind::kSparse, "1610612736"}},
     "", 1, {"vgaconv: big.pal: a palette file holds at most 768 bytes (this one has 1610612736)\n"},
     {{"big.pal", Kind::kAny}}, Out::kFile, 0, "", {}, 100},
    {"PaletteOptionOfAGigabyteAndAHalf", "vgaconv", {"vsp2png", "{data}/ship.vsp", "out.png", "--pal", "big.pal"},
     {{"big.pal", Kind::kSparse, "1610612736"}}, "", 1,
     {"vgaconv: big.pal: a palette file holds at most 768 bytes (this one has 1610612736)\n"}, {{"big.pal", Kind::kAny}},
     Out::kFile, 0, "", {}, 100},

    // An allocation that fails is one line and status 1.
    {"ConvertAPictureLargerThanTheMemory", "vgaconv", {"pcx2png", "huge.pcx", "out.png"},
     {{"huge.pcx", Kind::kMade, "", HugePcx}}, "", 1, {"vgaconv: out of memory\n"}, {{"huge.pcx", Kind::kAny}},
     Out::kFile, 0, "", {}, 0, rlim_t{300} << 20},
    {"DescribeAPictureLargerThanTheMemory", "vgaconv", {"describe", "huge.pcx"}, {{"huge.pcx", Kind::kMade, "", HugePcx}},
     "", 1, {"vgaconv: out of memory\n"}, {{"huge.pcx", Kind::kAny}}, Out::kFile, 0, "", {}, 0, rlim_t{300} << 20},
    {"ScriptLargerThanTheMemory", "terrain", {"--headless", "--script={keys}"}, {}, ManyTaps(), 1,
     {"terrain: out of memory\n"}, {}, Out::kFile, 0, "", {}, 0, rlim_t{80} << 20},
    {"ShortRunUnderTheSameMemoryLimit", "terrain", Short("3"), {}, kTerrainKeys, 0, {}, {}, Out::kFile, 0, "", {}, 0,
     rlim_t{80} << 20},

    // Flat height maps stay flat, and the report says so.
    {"SceneOfAConstant8BitMap", "vgaconv", {"scene", "flat.png", "out"},
     {{"flat.png", Kind::kBytes, ConstantPng(1000, 700, 8, 200)}, {"out", Kind::kFolder}}, "", 0, {},
     {{"flat.png", Kind::kAny}, {"out", Kind::kAny}}, Out::kFile, 0, "",
     {"the height map is flat (its heights differ by less than one level): one level, 200; water (the lowest "
      "level) on 0.0 % of the picture\n"}},
    {"SceneOfAConstant16BitMap", "vgaconv", {"scene", "flat.png", "out"},
     {{"flat.png", Kind::kBytes, ConstantPng(333, 517, 16, 1000)}, {"out", Kind::kFolder}}, "", 0, {},
     {{"flat.png", Kind::kAny}, {"out", Kind::kAny}}, Out::kFile, 0, "",
     {"one level, 4; water (the lowest level) on 0.0 % of the picture\n"}},
    {"SceneOfAConstantLow16BitMapIsNoWater", "vgaconv", {"scene", "flat.png", "out"},
     {{"flat.png", Kind::kBytes, ConstantPng(50, 50, 16, 100)}, {"out", Kind::kFolder}}, "", 0, {},
     {{"flat.png", Kind::kAny}, {"out", Kind::kAny}}, Out::kFile, 0, "",
     {"one level, 1; water (the lowest level) on 0.0 % of the picture\n"}},
    {"SceneOfAnAllZeroMapIsAllWater", "vgaconv", {"scene", "flat.png", "out"},
     {{"flat.png", Kind::kBytes, ConstantPng(64, 64, 8, 0)}, {"out", Kind::kFolder}}, "", 0, {},
     {{"flat.png", Kind::kAny}, {"out", Kind::kAny}}, Out::kFile, 0, "",
     {"one level, 0; water (the lowest level) on 100.0 % of the picture\n"}},

    // scene: two outputs that are one file, what is checked before the
    // height map is read (a height map that is no PNG shows the order),
    // both forms of --scene, the report and its failed write.
    {"SceneOutputsThatAreOneFile", "vgaconv", {"scene", "heights.png", "out"},
     {{"heights.png", Kind::kBytes, GreyPng()}, {"out", Kind::kFolder}, {"out/hfbump1.pcx", Kind::kOld},
      {"out/hfcolr1.pcx", Kind::kLink, "hfbump1.pcx"}},
     "", 1, {"vgaconv: out/hfcolr1.pcx and out/hfbump1.pcx are one file (a link): scene 5 needs two\n"},
     {{"heights.png", Kind::kAny}, {"out/hfbump1.pcx", Kind::kOld}, {"out/hfcolr1.pcx", Kind::kLink}}},
    {"SceneMissingColourToldBeforeTheHeightMap", "vgaconv", {"scene", "heights.png", "out", "--colour=missing.png"},
     {{"heights.png", Kind::kBytes, "no PNG"}, {"out", Kind::kFolder}}, "", 1,
     {"vgaconv: missing.png: cannot open: No such file or directory\n"}, {{"heights.png", Kind::kAny}, {"out", Kind::kFolder}}},
    {"SceneMissingFolderToldBeforeTheHeightMap", "vgaconv", {"scene", "heights.png", "out"},
     {{"heights.png", Kind::kBytes, "no PNG"}}, "", 1, {"vgaconv: out: not a folder (make it first)\n"},
     {{"heights.png", Kind::kAny}}},
    {"SceneOutputOntoAFifoToldBeforeTheHeightMap", "vgaconv", {"scene", "heights.png", "out"},
     {{"heights.png", Kind::kBytes, "no PNG"}, {"out", Kind::kFolder}, {"out/hfcolr1.pcx", Kind::kFifo}}, "", 1,
     {"vgaconv: cannot write out/hfcolr1.pcx: is a FIFO\n"}, {{"heights.png", Kind::kAny}, {"out/hfcolr1.pcx", Kind::kFifo}}},
    {"SceneNumberAfterAnEqualsSign", "vgaconv", {"scene", "heights.png", "out", "--scene=3"},
     {{"heights.png", Kind::kBytes, GreyPng()}, {"out", Kind::kFolder}}, "", 0, {},
     {{"heights.png", Kind::kAny}, {"out/hflandbm.pcx", Kind::kAny}, {"out/hflandc4.pcx", Kind::kAny}}, Out::kFile, 0,
     "scene 3: hflandbm.pcx and hflandc4.pcx written in out\n"},
    {"SceneReportToAFullOutput", "vgaconv", {"scene", "heights.png", "out"},
     {{"heights.png", Kind::kBytes, GreyPng()}, {"out", Kind::kFolder}}, "", 1,
     {"vgaconv: cannot write to standard output: No space left on device\n"},
     {{"heights.png", Kind::kAny}, {"out", Kind::kAny}}, Out::kFull},
    {"SceneTruncatedPng", "vgaconv", {"scene", "heights.png", "out"},
     {{"heights.png", Kind::kBytes, TruncatedPng()}, {"out", Kind::kFolder}}, "", 1,
     {"vgaconv: heights.png: bad PNG: file ends early (truncated PNG)\n"}, {{"heights.png", Kind::kAny}, {"out", Kind::kFolder}}},
    {"DescribeTruncatedPng", "vgaconv", {"describe", "heights.png"}, {{"heights.png", Kind::kBytes, TruncatedPng()}}, "",
     1, {"vgaconv: heights.png: bad PNG: file ends early (truncated PNG)\n"}, {{"heights.png", Kind::kAny}}},

    // Outside text in vgaconv's messages, its file-system errors and its
    // success line included, is shown escaped.
    {"SceneSuccessLineEscaped", "vgaconv", {"scene", "heights.png", "\x1b[2Jout"},
     {{"heights.png", Kind::kBytes, GreyPng()}, {"\x1b[2Jout", Kind::kFolder}}, "", 0, {},
     {{"heights.png", Kind::kAny}, {"\x1b[2Jout", Kind::kAny}}, Out::kFile, 0,
     "scene 5: hfbump1.pcx and hfcolr1.pcx written in \\x1B[2Jout\n"},
    {"FileSystemErrorEscaped", "vgaconv", {"dir2vsp", "\x1b]0;loop", "out.vsp"},
     {{"\x1b]0;loop", Kind::kLink, "\x1b]0;loop"}}, "", 1,
     {"vgaconv: \\x1B]0;loop: Too many levels of symbolic links\n"}, {{"\x1b]0;loop", Kind::kLink}}},

    // groundgaps names itself and the folder, and refuses what it cannot
    // measure instead of passing it.
    {"GroundgapsMissingFolder", "groundgaps", {"nothere"}, {}, "", 1,
     {"groundgaps: cannot use data folder 'nothere': No such file or directory\n"}, {}},
    {"GroundgapsFolderWithoutTheSceneFiles", "groundgaps", {"empty"}, {{"empty", Kind::kFolder}}, "", 1,
     {"groundgaps: data folder 'empty' has no scene 1: 'empty/hflandbm.pcx': No such file or directory\n"},
     {{"empty", Kind::kFolder}}},
    {"GroundgapsFifoInPlaceOfAFile", "groundgaps", {"--scenes=5", "data"},
     {{"data", Kind::kData}, {"data/hfbump1.pcx", Kind::kFifo}}, "", 1,
     {"groundgaps: data folder 'data' has no scene 5: 'data/hfbump1.pcx': is not a regular file\n"},
     {{"data", Kind::kAny}}},
    {"GroundgapsReadErrorNamesItself", "groundgaps", {"--scenes=5", "--positions=4", "data"},
     {{"data", Kind::kData}, {"data/hfbump1.pcx", Kind::kBytes, ""}}, "", 100,
     {"Runtime error 100\ngroundgaps: while reading 'hfbump1.pcx'\n"}, {{"data", Kind::kAny}}},
    {"GroundgapsLimitNotANumber", "groundgaps", {"--limit=nan", "{data}"}, {}, "", 2,
     {"groundgaps: --limit takes a percentage (a number from 0 on)\n"}, {}},
    {"GroundgapsLimitOutOfRange", "groundgaps", {"--limit=1e400", "{data}"}, {}, "", 2,
     {"groundgaps: --limit takes a percentage (a number from 0 on)\n"}, {}},

    // A sprite folder made new has the mode a plain mkdir gives (checked
    // for every case above).
    {"SpriteFolderMadeNew", "vgaconv", {"vsp2dir", "{data}/ship.vsp", "out"}, {}, "", 0, {},
     {{"out/001.png", Kind::kPng}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Faults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---------------------------------------------------------------- closed streams

// A run with some of the standard descriptors closed: it must do what the
// same run does with them open (the null device in place of a closed one),
// so that no file it opens takes a closed number and is read as input or
// written with console text.
struct ClosedRun {
  const char* name;
  const char* program;
  std::vector<std::string> args;  // {data}, {keys}, {work} as in the table
  std::string script;
  std::vector<std::string> outputs;  // files in the folder to compare
};

void PrintTo(const ClosedRun& c, std::ostream* os) { *os << c.name; }

// Runs argv in folder with 0 from /dev/null, 1 and 2 to files, then the
// descriptors of `closed` closed; waits at most 20 s.
Ran RunWithClosed(const fs::path& folder, const std::vector<std::string>& argv, const std::vector<int>& closed,
                  const fs::path& outFile, const fs::path& errFile) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (int fd : {in, o, e}) if (fd > 2) close(fd);
    for (int fd : closed) close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  Ran r;
  int wstatus = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  r.out = Slurp(outFile);
  r.err = Slurp(errFile);
  return r;
}

class ClosedStreams : public ::testing::TestWithParam<ClosedRun> {};

TEST_P(ClosedStreams, ChangeNothingAndPutNoConsoleTextIntoAFile) {
  const ClosedRun& c = GetParam();
  const fs::path root = fs::temp_directory_path() / ("faults-closed-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path keys = root / "keys.txt";
  fs::create_directories(root);
  std::ofstream(keys, std::ios::binary) << c.script;
  // Each run in a folder of its own, given the same name inside the data
  // the runs see; the first run has every stream open.
  auto run = [&](const std::vector<int>& closed, const std::string& folder) {
    const fs::path work = root / folder;
    fs::create_directories(work);
    std::ofstream(work / "heights.png", std::ios::binary) << GreyPng();
    fs::create_directories(work / "out");
    const std::map<std::string, std::string> values = {
        {"{data}", DATA_DIR}, {"{keys}", keys.string()}, {"{work}", work.string()}};
    std::vector<std::string> argv = {Exe(c.program)};
    for (const std::string& a : c.args) argv.push_back(Substitute(a, values));
    return RunWithClosed(work, argv, closed, root / (folder + ".out"), root / (folder + ".err"));
  };
  const Ran open = run({}, "open");
  ASSERT_EQ(open.status, 0) << open.err;
  // The console's lines, as the run with open streams printed them.
  std::vector<std::string> lines;
  std::istringstream text(open.out);
  for (std::string line; std::getline(text, line);) {
    if (line.size() >= 12) lines.push_back(line.substr(0, 40));
  }
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{0}, {1}, {2}, {0, 1, 2}}) {
    std::string name = "closed";
    for (int fd : closed) name += std::to_string(fd);
    const Ran r = run(closed, name);
    EXPECT_EQ(r.status, open.status) << name << ": " << r.err;
    for (const std::string& output : c.outputs) {
      const std::string bytes = Slurp(root / name / output), expected = Slurp(root / "open" / output);
      EXPECT_FALSE(expected.empty()) << output;
      EXPECT_TRUE(bytes == expected) << name << ": " << output << " differs from the run with open streams";
      for (const std::string& line : lines) {
        EXPECT_EQ(bytes.find(line), std::string::npos) << name << ": " << output << " holds \"" << line << "\"";
      }
    }
  }
  fs::remove_all(root);
}

const ClosedRun kClosedRuns[] = {
    {"Terrain", "terrain", Short("8", {"--record=rec.gif", "--capture-exit=exit.png"}), kTerrainKeys,
     {"rec.gif", "exit.png"}},
    {"Sprites3d", "sprites3d", Short("8", {"--record=rec.gif", "--capture-exit=exit.png"}), kSprites3dKeys,
     {"rec.gif", "exit.png"}},
    {"Pointcloud", "pointcloud", {"--headless", "--data={data}", "--frames=8", "--record=rec.gif", "--capture-exit=exit.png"},
     "", {"rec.gif", "exit.png"}},
    {"Shapefind", "shapefind", Short("8", {"--record=rec.gif", "--capture-exit=exit.png"}), kShapefindKeys,
     {"rec.gif", "exit.png"}},
    {"VgaconvScene", "vgaconv", {"scene", "heights.png", "out"}, "", {"out/hfbump1.pcx", "out/hfcolr1.pcx"}},
    {"VgaconvPcx2png", "vgaconv", {"pcx2png", "{data}/canyon.pcx", "canyon.png"}, "", {"canyon.png"}},
};

INSTANTIATE_TEST_SUITE_P(Programs, ClosedStreams, ::testing::ValuesIn(kClosedRuns),
                         [](const ::testing::TestParamInfo<ClosedRun>& info) { return info.param.name; });

// ---------------------------------------------------------------- interrupted conversions

// An 8000 x 8000 grey PNG of slopes, made row by row: a height map that
// takes scene a while to read.
std::string LargeHeightMap() {
  static const std::string bytes = [] {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return std::string();
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
          static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    constexpr int kSide = 8000;
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    std::vector<uint8_t> row(kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>((x / 16 + y / 24) & 0xFF);
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
  }();
  return bytes;
}

// A sheet of many 1 x 1 sprites: a sprite folder that takes a while.
std::string ManySprites() { 
  std::string sheet;
  for (int i = 0; i < 4000; ++i) sheet += std::string("\x01\x00\x01\x00", 4) + static_cast<char>(1 + i % 255);
  return sheet;
}

struct Interrupted {
  const char* name;
  std::vector<std::string> args;  // vgaconv's
  std::vector<Entry> before;
  int signal;
  // The work has begun once an entry of the folder (or of its "out"
  // folder) starts with this.
  std::string begun;
  std::vector<Entry> after;  // every entry of the folder afterwards
};

void PrintTo(const Interrupted& c, std::ostream* os) { *os << c.name; }

bool HasEntryStartingWith(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (const fs::path& where : {folder, folder / "out"}) {
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
    }
  }
  return false;
}

using Interrupts = InFolder<Interrupted>;

TEST_P(Interrupts, RemoveTheTemporariesLeaveTheTargetsAndEndByTheSignal) {
  const Interrupted& c = GetParam();
  const fs::path work = root_ / "work";
  for (const Entry& e : c.before) {
    ASSERT_NO_FATAL_FAILURE(Make(work / e.name, e.kind, e.bytes, e.made));
  }
  const std::map<std::string, std::string> values = {{"{data}", DATA_DIR}, {"{work}", work.string()}};
  std::vector<std::string> argv = {VGACONV_EXE};
  for (const std::string& a : c.args) argv.push_back(Substitute(a, values));
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  bool begun = false;
  int wstatus = 0;
  for (int i = 0; i < 20000 && !begun; ++i) {
    begun = HasEntryStartingWith(work, c.begun);
    if (!begun && waitpid(pid, &wstatus, WNOHANG) == pid) break;
    if (!begun) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_TRUE(begun) << "the work never began (or ended first)";
  kill(pid, c.signal);
  for (int i = 0; i < 4000 && waitpid(pid, &wstatus, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (waitpid(pid, &wstatus, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    ADD_FAILURE() << "vgaconv did not end on the signal";
  }
  EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == c.signal) << "status " << wstatus;

  // Every entry, at any depth, is one of `after`, a folder on the way to
  // one, or inside one that may hold anything.
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    const std::string name = entry.path().lexically_relative(work).string();
    bool listed = false;
    for (const Entry& e : c.after) {
      listed |= e.name == name || e.name.rfind(name + "/", 0) == 0 ||
                (e.kind == Kind::kAny && name.rfind(e.name + "/", 0) == 0);
    }
    EXPECT_TRUE(listed) << "left behind: " << name;
  }
  for (const Entry& e : c.after) {
    EXPECT_EQ(Check(work / e.name, e.kind), "") << e.name;
  }
}

const Interrupted kInterrupted[] = {
    {"SceneWhileReadingBySigint", {"scene", "heights.png", "out"},
     {{"heights.png", Kind::kMade, "", LargeHeightMap}, {"out", Kind::kFolder}, {"out/hfbump1.pcx", Kind::kOld}},
     SIGINT, "hfbump1.pcx.part", {{"heights.png", Kind::kAny}, {"out/hfbump1.pcx", Kind::kOld}}},
    {"SceneWhileReadingBySigterm", {"scene", "heights.png", "out", "--scene=4"},
     {{"heights.png", Kind::kMade, "", LargeHeightMap}, {"out", Kind::kFolder}}, SIGTERM, "hfbasec2.pcx.part",
     {{"heights.png", Kind::kAny}, {"out", Kind::kFolder}}},
    {"SceneWhileReadingBySighup", {"scene", "heights.png", "out"},
     {{"heights.png", Kind::kMade, "", LargeHeightMap}, {"out", Kind::kFolder}, {"out/hfcolr1.pcx", Kind::kOld}},
     SIGHUP, "hfcolr1.pcx.part", {{"heights.png", Kind::kAny}, {"out/hfcolr1.pcx", Kind::kOld}}},
    {"SpriteFolderMadeNewBySigterm", {"vsp2dir", "many.vsp", "sprites"}, {{"many.vsp", Kind::kMade, "", ManySprites}},
     SIGTERM, "sprites.part-", {{"many.vsp", Kind::kAny}}},
    {"SpriteFolderFilledBySigint", {"vsp2dir", "many.vsp", "out"},
     {{"many.vsp", Kind::kMade, "", ManySprites}, {"out", Kind::kFolder}}, SIGINT, "001.png",
     {{"many.vsp", Kind::kAny}, {"out", Kind::kFolder}}},
};

INSTANTIATE_TEST_SUITE_P(Signals, Interrupts, ::testing::ValuesIn(kInterrupted),
                         [](const ::testing::TestParamInfo<Interrupted>& info) { return info.param.name; });

// ---------------------------------------------------------------- Ctrl+Z

// An interactive dash, with job control, on a pseudo-terminal of its own.
class DashOnTerminal {
 public:
  DashOnTerminal() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
      close(master_);
      close(slave_);
      setenv("PS1", "dash$ ", 1);
      unsetenv("ENV");
      execl(kDash, "dash", "-i", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~DashOnTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_}) if (fd >= 0) close(fd);
  }
  static constexpr const char* kDash = "/bin/dash";

  // Reads the terminal until text has come since the last Type.
  bool WaitFor(const std::string& text, int timeoutMs = 10000) {
    return probe::ReadUntil(master_, &out_, text, from_, timeoutMs);
  }
  void Type(const std::string& bytes) {
    from_ = out_.size();
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios Mode() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // Waits until the terminal's mode is raw (or is not), up to 5 s.
  bool WaitForRaw(bool raw) {
    for (int i = 0; i < 500; ++i) {
      if (((Mode().c_lflag & ICANON) == 0) == raw) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Alive() { return waitpid(pid_, nullptr, WNOHANG) == 0; }
  const std::string& Output() const { return out_; }

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  std::string out_;
  size_t from_ = 0;
};

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(CtrlZ, UnderDashGivesTheTerminalBackWhileStoppedAndRawModeReturnsOnFg) {
  if (access(DashOnTerminal::kDash, X_OK) != 0) GTEST_SKIP() << "dash is not installed (scripts/deps.sh)";
  DashOnTerminal t;
  ASSERT_TRUE(t.WaitFor("dash$ ")) << t.Output();
  const termios before = t.Mode();
  // The probe waits for a key with the terminal in raw mode.
  t.Type(std::string("PROBE=wait ") + PROBE_EXE + " --headless\n");
  ASSERT_TRUE(t.WaitFor("ready")) << t.Output();
  ASSERT_TRUE(t.WaitForRaw(true)) << "the wait is not in raw mode";

  t.Type("\x1a");  // Ctrl+Z
  ASSERT_TRUE(t.WaitFor("Stopped")) << t.Output();
  ASSERT_TRUE(t.WaitFor("dash$ ")) << t.Output();
  EXPECT_TRUE(SameMode(t.Mode(), before)) << "the terminal is left raw while the program is stopped";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(t.Alive()) << "dash read the end of input and ended";

  t.Type("fg\n");
  EXPECT_TRUE(t.WaitForRaw(true)) << "raw mode did not come back";
  t.Type("x");  // the key the probe waits for
  ASSERT_TRUE(t.WaitFor("exit procedure ran")) << t.Output();
  ASSERT_TRUE(t.WaitFor("dash$ ")) << t.Output();
  EXPECT_TRUE(SameMode(t.Mode(), before)) << "terminal mode not restored at the end";
}

// ---------------------------------------------------------------- the display

TEST(LostDisplay, EndsTheRunLikeAClosedWindowAndFinishesTheRecording) {
  xvfb::Server server;
  if (!server.Start("640x480x24")) GTEST_SKIP() << server.error();
  const fs::path folder = fs::temp_directory_path() / ("faults-display-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path gif = folder / "run.gif";
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    setenv("PROBE", "draw", 1);
    execl(PROBE_EXE, PROBE_EXE, ("--record=" + gif.string()).c_str(), "--pace=70", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Frames are being recorded: the window is up.
  const fs::path part = gif.string() + ".part";
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    const auto size = fs::file_size(part, ec);
    if (!ec && size > 20000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  server.Stop();
  int wstatus = 0;
  for (int i = 0; i < 2000 && waitpid(pid, &wstatus, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waitpid(pid, &wstatus, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    ADD_FAILURE() << "the probe did not end when the display went away";
  }
  auto drain = [](int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
  };
  const std::string said = drain(out[0]), complaint = drain(err[0]);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 1);
  EXPECT_EQ(complaint, "probe: the display went away\n");
  EXPECT_NE(said.find("exit procedure ran"), std::string::npos) << said;
  EXPECT_EQ(Check(gif, Kind::kGif), "");
  EXPECT_FALSE(fs::exists(part));
  fs::remove_all(folder);
}

}  // namespace
