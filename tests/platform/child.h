// Running the probe program as a child process, with pipes or on a
// pseudo-terminal, for the tests of whole runs.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace probe {

struct Result {
  bool exited = false;  // ended by exit (else by a signal)
  int status = -1;      // exit status, or the signal number
  std::string out;      // standard output (the terminal's output on a pty)
  std::string err;      // standard error
};

// Runs the probe with PROBE=variant and the given options; stdinText is
// piped to its standard input (closed after it). env entries "NAME=VALUE"
// are set in the child, a bare "NAME" is removed.
Result Run(const std::string& variant, const std::vector<std::string>& args,
           const std::string& stdinText = "", const std::vector<std::string>& env = {});

// The probe on a pseudo-terminal: standard input and output on the
// terminal, standard error on a pipe.
// Reads a terminal's master side fd into *out until text is in it at or
// after from; false when timeoutMs pass first or the terminal closes.
bool ReadUntil(int fd, std::string* out, const std::string& text, size_t from, int timeoutMs);

class OnTerminal {
 public:
  OnTerminal(const std::string& variant, const std::vector<std::string>& args);
  ~OnTerminal();
  // Reads the terminal's output until it contains text; false on timeout.
  bool WaitFor(const std::string& text, int timeoutMs = 5000);
  void Type(const std::string& bytes);  // as typed on the keyboard
  void Signal(int sig);
  termios Mode() const;                 // the terminal's current mode
  Result Wait();                        // waits for the end
  const std::string& Output() const { return out_; }

 private:
  int master_ = -1, slave_ = -1, errPipe_ = -1;
  pid_t pid_ = -1;
  std::string out_;
};

// The parts of a terminal mode that a program may change.
bool SameMode(const termios& a, const termios& b);

}  // namespace probe
