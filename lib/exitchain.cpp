// The exit chain and the small utilities: registered procedures kept as
// listed objects whose disposal runs them newest first, hooked into the run
// time's exit sequence.
#include "exitchain.h"

#include "objlist.h"
#include "platform.h"

namespace exitchain {

namespace {

// One registered procedure. Destroying the entry runs the procedure, so
// disposing of the list runs the procedures head first, that is newest
// first, each exactly once.
class ExitEntry : public objlist::BaseObject {
 public:
  explicit ExitEntry(Procedure procedure) : procedure_(procedure) {}
  ~ExitEntry() override {
    if (procedure_ != nullptr) procedure_();
  }

 private:
  Procedure procedure_;  // the procedure to run at exit
};

// The registered procedures, newest at the head.
objlist::ObjectList ExitList;
// The run time's exit procedure found by ExitChainInit; RunExitChain puts it
// back so the run time goes on with it.
platform::ExitProcedure SavedExitProc = nullptr;

}  // namespace

void ExitChainInit() {
  // A second start-up must not save the chain as its own predecessor: the
  // run time would then call it again and again.
  if (platform::ExitProc == RunExitChain) return;
  SavedExitProc = platform::ExitProc;
  platform::ExitProc = RunExitChain;
}

void AddExitProc(Procedure procedure) {
  auto* node = new objlist::ObjectNode;
  auto* entry = new ExitEntry(procedure);
  node->object = entry;
  entry->ownerNode = node;
  objlist::PushFront(ExitList.head, ExitList.tail, node);
}

void RunExitChain() {
  objlist::DisposeAll(ExitList.head, ExitList.tail);
  platform::ExitProc = SavedExitProc;
}

bool MemEqual(const void* a, const void* b, uint16_t count) {
  const auto* pa = static_cast<const uint8_t*>(a);
  const auto* pb = static_cast<const uint8_t*>(b);
  bool equal = true;
  while (count > 0 && equal) {
    --count;
    equal = pa[count] == pb[count];
  }
  return equal;
}

bool InRect(int16_t x, int16_t y, int16_t left, int16_t top, int16_t right,
            int16_t bottom) {
  return left <= x && x <= right && top <= y && y <= bottom;
}

std::string IntToText(int32_t n) {
  // Widened first so that the most negative value has a magnitude too.
  int64_t value = n;
  const bool negative = value < 0;
  if (negative) value = -value;
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::string text;
  if (negative) text.push_back('-');
  while (length > 0) text.push_back(digits[--length]);
  return text;
}

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  platform::File file;
  if (file.Open(name) != 0) return false;
  file.Close();
  return true;
}

}  // namespace exitchain
