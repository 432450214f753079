// A program run on a pseudo-terminal: starting it there, reading and typing,
// the terminal's mode, and waiting for it to end.
#include "session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace realwin {

// Starts a program on a new pseudo-terminal and follows it to its end. The parent reads and types
// on master_, and keeps slave_ open to query the terminal's mode even after the program has ended.
// Drain gathers output in out_, which WaitForOutput searches. Running collects the exit status
// once and records it in ended_ and waitStatus_, on which WaitExit and the destructor rely.
Session::Session(const std::string& program, const std::vector<std::string>& args,
                 bool terminalInput, bool inputClosed) {
  winsize size{25, 80, 0, 0};
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
  // Drain reads until nothing is left; on a blocking descriptor it would hang there instead of
  // returning.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can acquire one, so setsid must come
    // before TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    int in = terminalInput ? slave_ : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    close(master_);
    close(slave_);
    if (inputClosed) close(0);
    execv(argv[0], argv.data());
    // Reached only when execv fails. ok() is still true then, as the fork succeeded; the failure
    // shows as exit status 127.
    _exit(127);
  }
}

Session::~Session() {
  // Once Running has reaped the child, its pid may belong to another process and must not be
  // signalled.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void Session::Drain() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    out_.append(buffer, static_cast<size_t>(n));
  }
}

bool Session::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Drain();
    if (out_.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline || !Running()) {
      // The program may have written its last output between the first Drain and its end, so one
      // more read precedes the verdict.
      Drain();
      return out_.find(text) != std::string::npos;
    }
    pollfd p{master_, POLLIN, 0};
    // The wait is capped at 20 ms so that the deadline and the program's end are noticed even
    // without output.
    poll(&p, 1, 20);
  }
}

void Session::Type(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the rest is offered again from done.
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

termios Session::Mode() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

bool Session::Running() {
  if (ended_ || pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG this gives 0 while the child runs. A child can be reaped only once, hence the
  // saved status.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    waitStatus_ = status;
  }
  return !ended_;
}

bool Session::WaitExit(std::chrono::milliseconds timeout, int* status) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running() && std::chrono::steady_clock::now() < deadline) {
    // Reading during the wait keeps a talkative program from blocking on a full terminal buffer
    // and never ending.
    Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Drain();
  // On a timeout *status is left untouched; a program killed by signal 9 also gives false, but
  // with 137 in it.
  if (!ended_) return false;
  if (WIFEXITED(waitStatus_)) {
    *status = WEXITSTATUS(waitStatus_);
    return true;
  }
  *status = 128 + WTERMSIG(waitStatus_);
  return false;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string DescribeModes(const termios& before, const termios& after) {
  char text[200];
  std::snprintf(text, sizeof text,
                "iflag %#x -> %#x, oflag %#x -> %#x, cflag %#x -> %#x, lflag %#x -> %#x, "
                "VMIN %d -> %d, VTIME %d -> %d",
                before.c_iflag, after.c_iflag, before.c_oflag, after.c_oflag, before.c_cflag,
                after.c_cflag, before.c_lflag, after.c_lflag, before.c_cc[VMIN], after.c_cc[VMIN],
                before.c_cc[VTIME], after.c_cc[VTIME]);
  return text;
}

}  // namespace realwin
