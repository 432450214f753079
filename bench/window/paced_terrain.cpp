// The real terrain in a real window: the paced frame loop of scene 1 for
// PACED_TERRAIN_SECONDS seconds (10 unless set), and the program waiting at
// its "Demo->" prompt (a still picture), each measured as the difference of
// a short and a long run so that start-up and the end drop out: frames a
// second, the share of one core (user and system time of the program over
// wall time), processor time per frame and how often a frame waits
// (voluntary context switches). Runs on the display named in
// DISPLAY, or on a private Xvfb when none is set; says which way the window
// draws there.
#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/window/xvfb.h"
#include "window.h"

namespace {

xvfb::Server server;

struct Usage {
  double wall = 0, cpu = 0;
  long waits = 0;  // voluntary context switches: sleeps, and waits for the X server
  int status = -1;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs terrain with args, standard input /dev/null and output discarded;
// with stopAfter > 0 it is ended by SIGTERM after that many seconds.
Usage RunTerrain(std::vector<std::string> args, double stopAfter) {
  args.insert(args.begin(), TERRAIN_EXE);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Usage u;
  if (pid < 0) return u;
  if (stopAfter > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(stopAfter));
    kill(pid, SIGTERM);
  }
  int status = 0;
  rusage r{};
  wait4(pid, &status, 0, &r);
  u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  u.cpu = Seconds(r.ru_utime) + Seconds(r.ru_stime);
  u.waits = r.ru_nvcsw;
  u.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return u;
}

// How the window draws on this display: the renderer's name, or the
// processor's picture in the window's own surface.
std::string Drawing() {
  if (!platform::window::Open({})) return "no window";
  std::string how = "the processor's picture in the window surface (no renderer)";
  for (Uint32 id = 1; id < 64; ++id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    SDL_Renderer* r = w != nullptr ? SDL_GetRenderer(w) : nullptr;
    SDL_RendererInfo info{};
    if (r != nullptr && SDL_GetRendererInfo(r, &info) == 0) how = std::string("renderer ") + info.name;
  }
  platform::window::Close();
  return how;
}

}  // namespace

int main() {
  double seconds = 10;
  if (const char* s = std::getenv("PACED_TERRAIN_SECONDS")) seconds = std::atof(s);
  const char* display = std::getenv("DISPLAY");
  if ((display == nullptr || *display == '\0') && !server.Start()) {
    std::fprintf(stderr, "paced_terrain: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("paced_terrain: display %s, %s, default window 960 x 720\n", std::getenv("DISPLAY"),
              Drawing().c_str());
  char script[] = "/tmp/paced_terrain_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0 || write(fd, "line 1\n", 7) != 7) return 1;
  close(fd);
  const std::vector<std::string> common = {"--data=" DATA_DIR, std::string("--script=") + script};
  // Scene 1, paced at 70 frames a second, jitter on: every frame differs.
  const long shortFrames = 140, longFrames = 140 + static_cast<long>(70 * seconds);
  auto withFrames = [&](long n) {
    std::vector<std::string> a = common;
    a.push_back("--frames=" + std::to_string(n));
    return a;
  };
  Usage a = RunTerrain(withFrames(shortFrames), 0);
  Usage b = RunTerrain(withFrames(longFrames), 0);
  unlink(script);
  if (a.status != 0 || b.status != 0) {
    std::fprintf(stderr, "paced_terrain: terrain ended with %d and %d\n", a.status, b.status);
    return 1;
  }
  const double wall = b.wall - a.wall, cpu = b.cpu - a.cpu;
  const double frames = static_cast<double>(longFrames - shortFrames);
  std::printf("paced terrain: %.0f frames in %.2f s: %.2f frames a second; %.1f%% of one core; "
              "%.2f ms of processor time a frame (goals: 70 +- 1, at most 8%%, at most 1 ms); "
              "%.1f waits a frame (sleeps and round trips to the X server)\n",
              frames, wall, frames / wall, 100 * cpu / wall, 1000 * cpu / frames,
              static_cast<double>(b.waits - a.waits) / frames);
  // At the prompt: the text screen, only its cursor blinking.
  // Long enough for the start-up to be over in both.
  const double shortWait = 2.0, longWait = 2.0 + seconds / 2;
  Usage c = RunTerrain({"--data=" DATA_DIR}, shortWait);
  Usage d = RunTerrain({"--data=" DATA_DIR}, longWait);
  const double waitWall = d.wall - c.wall, waitCpu = d.cpu - c.cpu;
  std::printf("terrain at its prompt: %.1f%% of one core over %.2f s (a still picture: goal almost "
              "nothing)\n",
              100 * waitCpu / waitWall, waitWall);
  return 0;
}
