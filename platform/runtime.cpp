// The run time: start-up of a program, its exit sequence, halts and error
// stops, and the signals that end or suspend it.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>

#include "hostio.h"
#include "machine.h"
#include "record.h"
#include "terminal.h"
#include "testing.h"

#ifdef DEMOS_INSTALLED_DATA
#include <sys/auxv.h>  // the path the program was started by
#endif

namespace platform {

using namespace internal;

ExitProcedure ExitProc = nullptr;

namespace internal {

namespace {

// A DOS machine left the run time's error line on its screen. The window
// shows it too, on the text screen; when no terminal shows the program's
// messages (started from a desktop entry or a file manager), the window
// stays until a key, a click or its close, so that the person sees why the
// program ended.
void ShowRunError(int runError) {
  if (CurrentVideoMode() == kGraphicsMode) SetVideoMode(kTextMode);
  TextScreen().Write("Runtime error " + std::to_string(runError) + "\n");
  MarkTextWritten();
  Present(WallMs());
#ifndef __EMSCRIPTEN__
  if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO)) return;
  WaitForAPerson();
#endif
}

// The run: the program's name and its options.
struct RunState {
  std::string name = "program";
  Options options = HeadlessOptions();  // until Run reads the command line
};

RunState& run = *new RunState;

}  // namespace

volatile sig_atomic_t pendingSignal = 0;

const char* Name() { return run.name.c_str(); }

const Options& RunOptions() { return run.options; }

void ResetRun(const std::string& name) {
  run = RunState{};
  run.name = name;
}

// Every end comes here: the exit procedures, then the window, the
// terminal, the message and the exit status.
[[noreturn]] void Finish(int code, int runError) {
  EndConsoleLine();
  LeaveService();  // the exit procedures' touch points work as usual
  pendingSignal = 0;
  // The retrace frame on screen ends with the program.
  if (!EndPendingFrameAtExit() && code == 0) code = 1;
  while (ExitProc != nullptr) {
    ExitProcedure p = ExitProc;
    ExitProc = nullptr;
    p();
  }
  // The screen as the program left it: the graphics page, or the text
  // screen when the program wrote to it after its graphics (or had none);
  // a text screen left blank by the return to the text mode keeps the last
  // graphics picture.
  if (CurrentVideoMode() == kGraphicsMode || TextWritten()) KeepExitPicture();
  if (!run.options.captureExit.empty()) {
    std::string path = run.options.captureExit;
    run.options.captureExit.clear();
    if (!WriteExitPicture(path) && code == 0) code = 1;
  }
  // The recording ends with the picture on the screen and becomes a whole
  // file under its own name.
  if (CurrentVideoMode() == kGraphicsMode) record::Pause(NowMs(), ScreenFrame(), Dac());
  std::string recordError = record::Close();
  if (!recordError.empty()) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", Name(),
                 hostio::Printable(run.options.recordPath).c_str(), recordError.c_str());
    if (code == 0) code = 1;
  }
  if (runError != 0 && window::IsOpen()) ShowRunError(runError);
  if (window::IsOpen()) window::Close();
  DropHandler();
  terminal::Restore();
  std::fflush(stdout);
  if (runError != 0) {
    std::fprintf(stderr, "Runtime error %d\n", runError);
    // The run time's line stays as it was; the file being read, when one
    // is open, follows on a line of its own.
    if (const std::string* reading = ReadingFile()) {
      std::fprintf(stderr, "%s: while reading '%s'\n", Name(), hostio::Printable(*reading).c_str());
    }
  }
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace internal

namespace {

// The most a key script holds: far more than any run types, far less
// than a parsed script could take in memory.
constexpr size_t kMostScriptBytes = size_t{4} << 20;

// Reads a key script: a regular file only (a folder, a FIFO or a device is
// refused rather than read as empty or waited on), and one larger than
// kMostScriptBytes refused by its size, unread.
bool ReadScriptFile(const std::string& path, std::string& text, std::string& why) {
  const int fd = hostio::OpenData(path);
  if (fd < 0) {
    why = hostio::DataError(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > kMostScriptBytes) {
    why = std::to_string(st.st_size) + " bytes, more than a key script holds (at most 4 MB)";
    close(fd);
    return false;
  }
  char block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > kMostScriptBytes) {
      why = "more than a key script holds (at most 4 MB)";
      close(fd);
      return false;
    }
    text.append(block, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// A fatal signal: the terminal goes back as found, then the signal does
// what it would have done (the previous handler, or the default).
struct sigaction previousFatal[32];

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  terminal::Restore();
  record::CloseFromSignal();
  sigaction(sig, &previousFatal[sig], nullptr);
  // A fault (si_code > 0 for the four fault signals) returns and faults
  // again, now into the previous handler; anything else is raised anew.
  bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
  if (!fault || info == nullptr || info->si_code <= 0) raise(sig);
}

// When the first stop signal arrived, in monotonic seconds.
volatile double firstSignalAt = 0;

double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);  // safe in a signal handler
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void OnStopSignal(int sig) {
  int status = sig == SIGINT ? 130 : sig == SIGTERM ? 143 : 129;
  if (pendingSignal == 0) {
    pendingSignal = status;
    firstSignalAt = MonotonicSeconds();
    return;
  }
  // Another signal a second or more after the first, which no touch point
  // has handled: the program is stuck outside them; leave at once. (One
  // signal often arrives twice together, to the process and its group.)
  if (MonotonicSeconds() - firstSignalAt >= 1.0) {
    terminal::Restore();
    record::CloseFromSignal();
    _exit(status);
  }
}

void OnContinue(int) {
  // Back from a stop: raw input again (the shell had the terminal, in its
  // own mode, meanwhile).
  const int saved = errno;
  terminal::Resume();
  errno = saved;
}

// Ctrl+Z: the terminal goes back to the shell in the mode it was found in,
// then the process stops as it would have; OnContinue sets raw input again.
void OnStop(int sig) {
  const int saved = errno;
  terminal::Suspend();
  struct sigaction mine {}, standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(sig, &standard, &mine);
  raise(sig);  // pending: blocked while this handler runs
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
  sigaction(sig, &mine, nullptr);
  errno = saved;
}

// The installed data folder, used when --data is not given:
// DEMOS_INSTALLED_DATA is its path relative to the folder of the executable
// itself (where the install put the programs). Empty, so that the current
// folder stays, when there is no such folder (a program run from the build
// tree) or when the current folder holds any of the files it holds: a
// folder of data files is run in as before. The executable is found from
// /proc, or, where /proc is not mounted (a bare chroot), from the path it
// was started by.
std::string InstalledDataFolder() {
#ifdef DEMOS_INSTALLED_DATA
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!started) return {};
    exe = fs::canonical(started, ec);
    if (ec) return {};
  }
  const fs::path folder = (exe.parent_path() / DEMOS_INSTALLED_DATA).lexically_normal();
  if (!fs::is_directory(folder, ec)) return {};
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code missing;  // set when the name is not here, which is no error
    if (fs::exists(fs::symlink_status(it->path().filename(), missing))) return {};
  }
  return ec ? std::string() : folder.string();
#else
  return {};
#endif
}

}  // namespace

namespace internal {

void InstallSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no restart: a blocked console read returns
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);

  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, nullptr);

  // A stop from the terminal's keys (Ctrl+Z), unless the shell started the
  // program with it ignored (then it stays ignored). SIGTTIN and SIGTTOU
  // keep their default: they come to a program in the background, which
  // must not touch the terminal's mode.
  struct sigaction tstp {};
  sigaction(SIGTSTP, nullptr, &tstp);
  if (tstp.sa_handler != SIG_IGN) {
    struct sigaction stopping {};
    stopping.sa_handler = OnStop;
    sigemptyset(&stopping.sa_mask);
    stopping.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stopping, nullptr);
  }

  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT, SIGPIPE}) {
    sigaction(sig, &fatal, &previousFatal[sig]);
  }
}

}  // namespace internal

namespace {

// The run from its options to its end; Run adds the start-up before it
// and the end for a failed allocation around it.
[[noreturn]] void RunProgram(int argc, char** argv, const char* programName, void (*body)());

}  // namespace

int Run(int argc, char** argv, const char* programName, void (*body)()) {
  // First of all: a closed standard stream gets /dev/null, so that no file
  // or connection opened later takes its number.
  hostio::FillClosedStandardStreams();
  try {
    RunProgram(argc, argv, programName, body);
  } catch (const std::bad_alloc&) {
    // One line and status 1, with what needs no memory of an end: the
    // recording made whole, the terminal given back.
    record::CloseFromSignal();
    terminal::Restore();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory\n", programName);
    std::fflush(stderr);
    std::_Exit(1);
  }
}

namespace {

void RunProgram(int argc, char** argv, const char* programName, void (*body)()) {
  // A file-size limit makes writes fail ("File too large") like a full
  // disk, instead of ending the program half-way through a file.
  hostio::IgnoreFileSizeSignal();
  run.name = programName;
  Options o = ParseOptions(argc, argv);
  o.window.title = programName;
  run.options = o;
  std::vector<Command> script;
  const bool haveScript = !o.scriptPath.empty();
  if (haveScript) {
    std::string text, why;
    if (!ReadScriptFile(o.scriptPath, text, why)) {
      std::fprintf(stderr, "%s: cannot read script '%s': %s\n", Name(),
                   hostio::Printable(o.scriptPath).c_str(), why.c_str());
      std::exit(2);
    }
    script = ParseScriptText(text, o.scriptPath);
  }
  // Paths given on the command line mean the folder the program was
  // started in, also after the move to the data folder.
  run.options.captureDir = Absolute(o.captureDir);
  if (!o.captureExit.empty()) run.options.captureExit = Absolute(o.captureExit);
  if (!o.recordPath.empty()) run.options.recordPath = Absolute(o.recordPath);
  for (const std::string* output : {&o.recordPath, &o.captureExit}) {
    if (!output->empty() && hostio::StandardStreamOf(*output) == STDOUT_FILENO) ConsoleToStandardError();
  }
  if (!o.captureRanges.empty() || o.captureAll) {
    std::string why = hostio::UseFolder(run.options.captureDir);
    if (!why.empty()) {
      std::fprintf(stderr, "%s: cannot use capture folder '%s': %s\n", Name(),
                   hostio::Printable(o.captureDir).c_str(), why.c_str());
      std::exit(2);
    }
  }
  if (o.dataDir.empty()) o.dataDir = InstalledDataFolder();
  if (!o.dataDir.empty() && chdir(o.dataDir.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot use data folder '%s': %s\n", Name(),
                 hostio::Printable(o.dataDir).c_str(), std::strerror(errno));
    std::exit(2);
  }
  if (!o.headless) {
    std::string why;
    if (!window::Available(&why)) {
      std::fprintf(stderr,
                   "%s: no display available (%s); run with --headless to run without a window\n",
                   Name(), why.c_str());
      std::exit(1);
    }
    WatchDisplay();
  }
  // The recording file is made before the program starts, so that a path
  // that cannot be written is refused at once.
  if (!o.recordPath.empty()) {
    std::string why = record::Open(run.options.recordPath);
    if (!why.empty()) {
      std::fprintf(stderr, "%s: cannot record to '%s': %s\n", Name(),
                   hostio::Printable(o.recordPath).c_str(), why.c_str());
      std::exit(2);
    }
  }
  ResetState(o.heap);
  if (haveScript) PlayScript(std::move(script));
  ArmIdleStop();
  terminal::Save();
  InstallSignals();
  // The window is the machine's screen from the start: the text mode first.
  if (!o.headless) {
    OpenWindow();
    UpdateTextInput();
  }
  body();
  Finish(0, 0);
}

}  // namespace

// ---------------------------------------------------------------- run time

void Halt(int exitCode) { Finish(exitCode, 0); }

void RunError(int code) { Finish(code, code); }

void testing::UseHeldKeys(bool held) { run.options.heldKeys = held; }

}  // namespace platform
