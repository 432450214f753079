// Whether a window can be had, and the reason when not. SDL's video stays
// up once started, so each case runs in a child of a process that never
// started it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "window.h"
#include "xvfb.h"

namespace {

// Available() in a fresh child with DISPLAY as given (nullptr: unset):
// "1 " or "0 " and the reason.
std::string AvailableWith(const char* display) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    if (display == nullptr) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", display, 1);
    }
    std::string why;
    std::string answer = (platform::window::Available(&why) ? "1 " : "0 ") + why;
    ssize_t written = write(fds[1], answer.data(), answer.size());
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string answer;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer += " (child failed)";
  return answer;
}

TEST(WindowAvailable, NamesWhyNot) {
  xvfb::Server server;
  if (!server.Start()) GTEST_SKIP() << "no X server for the window: " << server.error();
  struct Case {
    const char* display;
    const char* answer;  // how the answer starts
  };
  const Case cases[] = {
      {nullptr, "0 DISPLAY is not set"},
      {"", "0 DISPLAY is not set"},
      {":4711", "0 cannot open display :4711"},
      {server.display().c_str(), "1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display != nullptr ? c.display : "(unset)");
    std::string answer = AvailableWith(c.display);
    EXPECT_EQ(answer.substr(0, std::string(c.answer).size()), c.answer) << answer;
  }
}

}  // namespace
