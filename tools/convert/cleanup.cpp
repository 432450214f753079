// The signal handlers of cleanup.h: everything they do is safe in a
// handler (no allocation, no locks), and every record they read is set up
// completely before it is published.
#include "cleanup.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace cleanup {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kOutputs = 8;

std::atomic<hostio::Output*> outputs[kOutputs];

struct Folder {
  char path[PATH_MAX];
  std::atomic<bool> set{false};
  bool made = false;
  std::atomic<size_t> written{0};
};
Folder folder;

// "%03zu.png" of number into out, without printf (not safe in a handler).
void FormatNumbered(size_t number, char* out) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (n < 3) digits[n++] = '0';
  int at = 0;
  while (n > 0) out[at++] = digits[--n];
  std::memcpy(out + at, ".png", 5);
}

void OnSignal(int sig) {
  for (auto& slot : outputs) {
    if (hostio::Output* out = slot.load()) out->AbandonFromSignal();
  }
  if (folder.set.load()) {
    char path[PATH_MAX + 32];
    const size_t length = std::strlen(folder.path);
    std::memcpy(path, folder.path, length);
    path[length] = '/';
    const size_t last = folder.written.load() + 1;
    for (size_t n = 1; n <= last; ++n) {
      FormatNumbered(n, path + length + 1);
      ::unlink(path);
    }
    if (folder.made) ::rmdir(folder.path);
  }
  // The default action now: the process ends by this signal, at once
  // (it is held back while this handler runs, with the other two).
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void InstallSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESETHAND;
  for (int sig : kSignals) {
    // A signal the caller ignores (nohup) stays ignored.
    struct sigaction previous {};
    sigaction(sig, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
  }
}

Held::Held() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

Held::~Held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

TrackedOutput::TrackedOutput(hostio::Output& output) {
  for (int i = 0; i < kOutputs; ++i) {
    hostio::Output* none = nullptr;
    if (outputs[i].compare_exchange_strong(none, &output)) {
      slot_ = i;
      return;
    }
  }
}

TrackedOutput::~TrackedOutput() {
  if (slot_ >= 0) outputs[slot_].store(nullptr);
}

TrackedFolder::TrackedFolder(const std::string& path, bool made) {
  if (path.size() >= sizeof folder.path) return;
  std::memcpy(folder.path, path.c_str(), path.size() + 1);
  folder.made = made;
  folder.written.store(0);
  folder.set.store(true);
}

TrackedFolder::~TrackedFolder() { Done(); }

void TrackedFolder::Written(size_t count) { folder.written.store(count); }

void TrackedFolder::Done() { folder.set.store(false); }

std::string NumberedName(size_t number) {
  char name[32];
  FormatNumbered(number, name);
  return name;
}

}  // namespace cleanup
