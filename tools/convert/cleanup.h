// What vgaconv leaves when a signal ends it: the signals that end a run
// from outside (SIGINT, SIGTERM, SIGHUP) remove the temporary files of the
// outputs being written and the numbered files of a sprite folder being
// filled (and the folder, when it was made here), then end the process by
// the same signal. Targets are never touched: a finished file is renamed
// onto its target with the signals held back, so that it is either all
// there or not at all.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

#include "hostio.h"

namespace cleanup {

// Installs the handlers. Until then, tracking costs nothing and does
// nothing.
void InstallSignals();

// Holds the three signals back while in scope; one that arrives meanwhile
// is handled at the end of the scope.
class Held {
 public:
  Held();
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  sigset_t previous_;
};

// An output being written: on a signal its temporary file goes. Open,
// Commit and Abandon of the output are to be called with the signals held.
class TrackedOutput {
 public:
  explicit TrackedOutput(hostio::Output& output);
  ~TrackedOutput();
  TrackedOutput(const TrackedOutput&) = delete;
  TrackedOutput& operator=(const TrackedOutput&) = delete;

 private:
  int slot_ = -1;
};

// A folder being filled with the numbered files 001.png, 002.png and on:
// on a signal, the files numbered up to one past Written's count go, and
// the folder too when it was made here.
class TrackedFolder {
 public:
  TrackedFolder(const std::string& path, bool made);
  ~TrackedFolder();
  TrackedFolder(const TrackedFolder&) = delete;
  TrackedFolder& operator=(const TrackedFolder&) = delete;
  void Written(size_t count);
  // The folder is whole (renamed into place): nothing more to remove.
  void Done();
};

// The numbered name of a sprite file, "%03zu.png": 001.png, ..., 1000.png.
std::string NumberedName(size_t number);

}  // namespace cleanup
