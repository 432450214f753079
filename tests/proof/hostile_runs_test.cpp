// The four programs run headless on the generated data with key scripts a
// careless or hostile user could type (every key at once, keys held for
// thousands of frames far past every limit, rapid Enter and Tab, Escape in
// the waits and the fades). Each run must end on its own keys with status 0
// and nothing on standard error, which is where a sanitizer report would
// go; a few captures show that what was drawn is sound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Picture {
  std::vector<uint8_t> pixels;    // 320 x 200 palette indices
  std::array<uint8_t, 768> palette{};  // as stored, 8 bits a component
  bool operator==(const Picture&) const = default;
  bool Black() const {
    return std::all_of(palette.begin(), palette.end(), [](uint8_t c) { return c == 0; });
  }
  size_t Colours() const {
    return std::set<uint8_t>(pixels.begin(), pixels.end()).size();
  }
};

// An indexed 320 x 200 PNG as the programs' captures write it.
std::optional<Picture> ReadCapture(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  if (image.width != 320 || image.height != 200 || image.colormap_entries == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB_COLORMAP;
  Picture p;
  p.pixels.resize(64000);
  std::array<uint8_t, 768> map{};
  if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 320, map.data())) {
    png_image_free(&image);
    return std::nullopt;
  }
  // libpng may pack the colour map; the entries the pixels use are the
  // ones that matter for the checks below.
  p.palette = map;
  return p;
}

struct RunResult {
  int status = -1;  // exit status, -1 when ended by a signal
  int signal = 0;
  std::string err;
};

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const fs::path& folder) {
  const fs::path out = folder / "stdout.txt";
  const fs::path err = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  RunResult r;
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    r.err = "cannot start " + program;
    return r;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  r.err = text.str();
  return r;
}

// The captures of one run: numbered frames and the picture at the end.
class Captures {
 public:
  explicit Captures(fs::path folder) : folder_(std::move(folder)) {}
  Picture Frame(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    return Load(name);
  }
  Picture Exit() const { return Load("exit.png"); }

 private:
  Picture Load(const std::string& name) const {
    std::optional<Picture> p = ReadCapture(folder_ / name);
    EXPECT_TRUE(p.has_value()) << "no readable capture " << name;
    return p.value_or(Picture{std::vector<uint8_t>(64000, 0), {}});
  }
  fs::path folder_;
};

// The picture at the end: the palette faded to black, or still showing a
// picture of many colours.
void EndsFaded(const Captures& c) { EXPECT_TRUE(c.Exit().Black()) << "the end is not faded out"; }
void EndsShowing(const Captures& c) {
  const Picture p = c.Exit();
  EXPECT_FALSE(p.Black()) << "the picture at the end is black";
  EXPECT_GT(p.Colours(), 8u) << "the picture at the end has hardly any colours";
}
// Frame a shows a picture of many colours.
std::function<void(const Captures&)> Shows(int a) {
  return [a](const Captures& c) {
    const Picture p = c.Frame(a);
    EXPECT_FALSE(p.Black()) << "frame " << a << " is black";
    EXPECT_GT(p.Colours(), 8u) << "frame " << a << " has hardly any colours";
  };
}
// Frames a and b are the same picture (a value held at its limit, or a
// whole turn); frame d differs from a.
std::function<void(const Captures&)> Same(int a, int b, int d) {
  return [a, b, d](const Captures& c) {
    const Picture first = c.Frame(a);
    EXPECT_TRUE(first == c.Frame(b)) << "frames " << a << " and " << b << " differ";
    EXPECT_FALSE(first == c.Frame(d)) << "frames " << a << " and " << d << " are the same";
  };
}

struct HostileRun {
  const char* script;  // in the scripts folder; the program is its first word
  int frameLimit;      // a safety net; a sound run ends well before it
  std::vector<int> frames;  // frames to capture for the checks
  std::vector<std::function<void(const Captures&)>> checks;
};

std::string ProgramOf(const std::string& script) {
  const std::string name = script.substr(0, script.find('-'));
  if (name == "terrain") return TERRAIN_EXE;
  if (name == "sprites3d") return SPRITES3D_EXE;
  if (name == "pointcloud") return POINTCLOUD_EXE;
  return SHAPEFIND_EXE;
}

const std::vector<HostileRun>& Runs() {
  static const std::vector<HostileRun> runs = {
      {"terrain-all-keys", 2000, {2, 200}, {Shows(2), Shows(200), EndsFaded}},
      {"terrain-sampling", 9000, {100, 3000, 5900}, {Shows(100), Shows(3000), EndsFaded}},
      {"terrain-eye", 5000, {2000}, {Shows(2000), EndsFaded}},
      {"terrain-free-move", 12000, {1000, 8000}, {Shows(1000), Shows(8000), EndsFaded}},
      {"terrain-strip-depth", 4000, {3, 600}, {Shows(3), EndsFaded}},
      {"terrain-rapid-escape", 2000, {100, 399}, {Shows(100), Shows(399), EndsFaded}},
      // EyeX, EyeY and ObjectZ held at each limit (200 and 900 ...); both
      // keys of each pair held, each pair alternating between its limit and
      // one step inside it (6200 to 6202); + held for whole turns of 256.
      {"sprites3d-all-keys", 2000, {300}, {Shows(300), EndsShowing}},
      {"sprites3d-limits",
       12000,
       {200, 900, 1, 1200, 1900, 2200, 2900, 3200, 3900, 4200, 4900, 5200, 5900,
        6200, 6201, 6202, 6700, 6716, 6956},
       {Same(200, 900, 1), Same(1200, 1900, 200), Same(2200, 2900, 1200),
        Same(3200, 3900, 2200), Same(4200, 4900, 3200), Same(5200, 5900, 4200),
        Same(6200, 6202, 6201), Same(6700, 6956, 6716), EndsShowing}},
      {"sprites3d-waits", 100, {1}, {Shows(1), EndsShowing}},
      {"sprites3d-rapid", 2000, {500}, {Shows(500), EndsShowing}},
      {"pointcloud-all-keys", 2000, {300}, {Shows(300), EndsShowing}},
      {"pointcloud-limits",
       9000,
       {200, 900, 1, 1200, 1900, 2200, 2900, 3200, 3900, 4100, 4101, 4102, 4700, 4716, 4956},
       {Same(200, 900, 1), Same(1200, 1900, 200), Same(2200, 2900, 1200),
        Same(3200, 3900, 2200), Same(4100, 4102, 4101), Same(4700, 4956, 4716),
        EndsShowing}},
      {"pointcloud-rapid", 2000, {700}, {Shows(700), EndsShowing}},
      // shapefind: 51 retraces of fade-in, a frame for the pause after each
      // search, 51 retraces of fade-out after Escape.
      {"shapefind-block-keys", 400, {60}, {Shows(60), EndsFaded}},
      {"shapefind-all-keys-space", 400, {51}, {Shows(51), EndsShowing}},
      {"shapefind-all-keys-escape", 400, {53}, {Shows(53), EndsFaded}},
      {"shapefind-banner-escape", 400, {51}, {Shows(51), EndsFaded}},
      {"shapefind-fade-escape", 400, {51}, {EndsFaded}},
      {"shapefind-rapid", 400, {80}, {Shows(80), EndsShowing}},
  };
  return runs;
}

void PrintTo(const HostileRun& run, std::ostream* out) { *out << run.script; }

class HostileRunTest : public ::testing::TestWithParam<HostileRun> {};

TEST_P(HostileRunTest, EndsOnItsOwnKeysWithoutAReport) {
  const HostileRun& run = GetParam();
  const fs::path folder = fs::path(RUNS_DIR) / run.script;
  fs::remove_all(folder);
  fs::create_directories(folder / "captures");

  std::string list = std::to_string(run.frameLimit);
  for (int f : run.frames) {
    list += ',';
    list += std::to_string(f);
  }
  const std::vector<std::string> args = {
      "--headless",
      std::string("--data=") + DATA_DIR,
      std::string("--script=") + SCRIPTS_DIR + "/" + run.script + ".keys",
      "--frames=" + std::to_string(run.frameLimit),
      "--capture=" + list,
      "--capture-dir=" + (folder / "captures").string(),
      "--capture-exit=" + (folder / "captures" / "exit.png").string()};
  const RunResult r = RunProgram(ProgramOf(run.script), args, folder);

  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "") << "standard error is not empty";
  char limit[32];
  std::snprintf(limit, sizeof limit, "frame-%06d.png", run.frameLimit);
  EXPECT_FALSE(fs::exists(folder / "captures" / limit))
      << "the run reached its frame limit instead of ending on its keys";
  if (r.status != 0 || r.signal != 0) return;
  const Captures captures(folder / "captures");
  for (const auto& check : run.checks) check(captures);
  if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostileRunTest, ::testing::ValuesIn(Runs()),
                         [](const ::testing::TestParamInfo<HostileRun>& info) {
                           std::string name = info.param.script;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
