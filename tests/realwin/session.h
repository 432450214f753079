// One program run on a pseudo-terminal, as a user starts it from a shell:
// standard input, output and error on the terminal, which is the program's
// controlling terminal. The test keeps the terminal's other end, to read
// what the program writes, type on it, and look at the terminal's mode.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

namespace realwin {

class Session {
 public:
  // Starts program with args; false from ok() when it could not be. Without
  // terminalInput its standard input is /dev/null (output still goes to the
  // terminal), as for a program started from a desktop; with inputClosed
  // it is closed (`<&-`).
  Session(const std::string& program, const std::vector<std::string>& args,
          bool terminalInput = true, bool inputClosed = false);
  ~Session();  // a program still running is killed
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads what the program wrote until it contains text; false on timeout.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  // Takes in what the program wrote so far (it must never block writing).
  void Drain();
  // Bytes as typed on the keyboard.
  void Type(const std::string& bytes);
  // The terminal's mode now.
  termios Mode() const;

  // True while the program runs.
  bool Running();
  // Waits for the end; true with the exit status in *status when it ended
  // by exit within the timeout (a signal gives false, with 128 + signal).
  bool WaitExit(std::chrono::milliseconds timeout, int* status);

  const std::string& output() const { return out_; }

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  int waitStatus_ = -1;  // from waitpid, once the program has ended
  bool ended_ = false;
  std::string out_;
};

// The parts of a terminal's mode that a program may change.
bool SameMode(const termios& a, const termios& b);
// A line that names the differences, for failure messages.
std::string DescribeModes(const termios& before, const termios& after);

}  // namespace realwin
