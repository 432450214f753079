// The probe program as a child process: on pipes, with its output gathered
// and its status decoded, or on a pseudo-terminal the test types on.
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace probe {
namespace {

// Starts the probe by fork and exec, gathers what it writes and turns its wait status into a
// Result. Run does this in one call over three pipes, while OnTerminal splits it, so that a test
// can read, type and send signals between the start and Wait. Both build argv before the fork; its
// pointers lead into store, which must stay alive and unchanged until the exec. Terminal output
// collects in out_, which WaitFor and Wait both extend, so the Result of Wait holds the session
// from its start.
std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>& store) {
  store.clear();
  store.push_back(PROBE_PATH);
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

void ReadAll(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// exit(3) gives exited true and status 3; a death by SIGKILL gives exited false and status 9.
void Decode(int wstatus, Result& r) {
  r.exited = WIFEXITED(wstatus);
  r.status = r.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
}

}  // namespace

Result Run(const std::string& variant, const std::vector<std::string>& args,
           const std::string& stdinText, const std::vector<std::string>& env) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> store;
  std::vector<char*> argv = Argv(args, store);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The copies on 0 to 2 stay. A copy of in[1] left open here would keep the child's own
    // standard input from ever ending.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setenv("PROBE", variant.c_str(), 1);
    // Applied after PROBE, so an entry can replace it. The first = splits: A=b=c sets A to b=c.
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop the child's ends: while it held out[1] or err[1] itself, its reads below
  // would not reach the end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Small inputs only: the pipe takes them whole before the child reads.
  if (!stdinText.empty() && write(in[1], stdinText.data(), stdinText.size()) < 0) {
    throw std::runtime_error("write");
  }
  close(in[1]);
  Result r;
  // Read both outputs without blocking on either.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    // The 30 s are for one silence, not the whole run; output starts them again.
    if (::poll(fds, 2, 30000) <= 0) {
      kill(pid, SIGKILL);  // hung: the test fails on its status
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n > 0) {
        (p.fd == out[0] ? r.out : r.err).append(buffer, static_cast<size_t>(n));
      } else {
        close(p.fd);
        p.fd = -1;
        --open;
      }
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Decode(wstatus, r);
  return r;
}

OnTerminal::OnTerminal(const std::string& variant, const std::vector<std::string>& args) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> store;
  std::vector<char*> argv = Argv(args, store);
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader can take a controlling terminal, and without one a typed Ctrl-C would
    // not become a signal for the child.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(err[1], 2);
    close(master_);
    close(slave_);
    close(err[0]);
    close(err[1]);
    setenv("PROBE", variant.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err[1]);
  errPipe_ = err[0];
}

OnTerminal::~OnTerminal() {
  // Wait sets pid_ to -1, so this ends just a child that a test left running, as after a failed
  // ASSERT.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {master_, slave_, errPipe_}) {
    if (fd >= 0) close(fd);
  }
}

// The deadline covers the reads together, and the search starts again at from after each read, so
// text split over two reads is found.
bool ReadUntil(int fd, std::string* out, const std::string& text, size_t from, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out->find(text, from) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    out->append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool OnTerminal::WaitFor(const std::string& text, int timeoutMs) {
  return ReadUntil(master_, &out_, text, 0, timeoutMs);
}

void OnTerminal::Type(const std::string& bytes) {
  if (write(master_, bytes.data(), bytes.size()) < 0) throw std::runtime_error("write");
}

void OnTerminal::Signal(int sig) { kill(pid_, sig); }

termios OnTerminal::Mode() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

Result OnTerminal::Wait() {
  Result r;
  int wstatus = 0;
  // A child that does not end within 20 s is killed; its status shows it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid_, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &wstatus, 0);
      break;
    }
    // Keep the terminal's output flowing, so that the child never blocks
    // on a full terminal.
    pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) out_.append(buffer, static_cast<size_t>(n));
    }
  }
  pid_ = -1;
  Decode(wstatus, r);
  // What the child left on the terminal and on standard error.
  int flags = fcntl(master_, F_GETFL);
  // slave_ is still open in this process, so the terminal gives no end of file and a blocking read
  // would hang once it is empty. errPipe_ can stay blocking: its writing end closed with the
  // child.
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  ReadAll(master_, out_);
  ReadAll(errPipe_, r.err);
  r.out = out_;
  return r;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace probe
