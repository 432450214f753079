// The machine's reset: each piece of state a test or a run can change is
// back as at a fresh start afterwards, whichever part of the machine keeps it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "machine.h"
#include "platform.h"
#include "testing.h"

namespace {

namespace pt = platform::testing;
namespace pi = platform::internal;

// What the recording handler has been given.
std::vector<uint8_t>& Seen() {
  // The list belongs to the tests, not to the machine, so each observer that reads it clears it
  // first.
  static std::vector<uint8_t> seen;
  return seen;
}
void Record(uint8_t code) { Seen().push_back(code); }

// Each byte leaves a trailing space: 0x1E gives "1E ", and no bytes give an empty text.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char byte[4];
  for (uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%02X ", b);
    text += byte;
  }
  return text;
}

// The bytes the recording handler gets during one frame event, attached
// for it (the same handler stays attached: no release is owed by the change).
std::string KeysOverAFrame() {
  platform::SetScanCodeHandler(Record);
  // Cleared after attaching, so bytes that arrived earlier, while the piece was being set, don't
  // count as the frame's.
  Seen().clear();
  platform::FrameComplete();
  return Hex(Seen());
}

// Many bytes as a short text that differs when they do.
std::string Digest(const std::string& bytes) { return std::to_string(std::hash<std::string>{}(bytes)); }

// Only its address matters: it makes ExitProc something other than null.
void NoExit() {}

// One row of the table. observe must give the same text on every fresh machine and another text
// after set. It may use up or change state itself, since the test resets before setting a piece
// again.
struct Piece {
  const char* what;
  std::function<void()> set;            // changes the piece from its fresh state
  std::function<std::string()> observe;  // what can be seen of it
};

const std::vector<Piece>& Pieces() {
  static const std::vector<Piece> pieces = {
      {"page 1", [] { std::memset(platform::ScreenFrame() + 1000, 9, 64); },
       [] {
         const uint8_t* s = platform::ScreenFrame();
         return Digest(std::string(s, s + platform::kScreenBytes));
       }},
      {"the DAC and its loads",
       [] {
         // The digest is paired with the load count, so a reset that restores the colours but
         // leaves the count is caught too.
         uint8_t dac[768];
         std::memset(dac, 40, sizeof dac);
         platform::SetDac(dac);
       },
       [] {
         const uint8_t* d = platform::Dac();
         return Digest(std::string(d, d + 768)) + " " + std::to_string(pt::DacLoads());
       }},
      {"the video mode", [] { platform::SetVideoMode(platform::kGraphicsMode); },
       [] { return std::to_string(platform::CurrentVideoMode()); }},
      {"the handler", [] { platform::SetScanCodeHandler(Record); },
       [] {
         // Record is not attached here, unlike in the other key observers, because its attachment
         // is what is being observed: with it the text is "1E ", without it the list stays empty.
         Seen().clear();
         pt::InjectScanCodes({0x1E});
         return Hex(Seen());
       }},
      {"the toggle keys", [] { platform::SetToggleKeys({0x1F}); },
       [] {
         // A toggle's second make before its release adds nothing.
         platform::SetScanCodeHandler(Record);
         Seen().clear();
         pt::InjectLiveScanCodes({0x1F, 0x1F});
         return Hex(Seen());
       }},
      {"--keys=held",
       [] {
         // Only the option is read back in this row; the toggle list has the row above.
         platform::SetToggleKeys({0x1F});
         pt::UseHeldKeys(true);
       },
       [] { return std::to_string(pi::RunOptions().heldKeys); }},
      {"a live key's held-back release",
       [] {
         // 0xA0 is the break of make code 0x20. Both go in before the observer clears the list, so
         // what it sees is what the frame event itself delivers.
         platform::SetScanCodeHandler(Record);
         pt::InjectLiveScanCodes({0x20, 0xA0});
       },
       KeysOverAFrame},
      {"a live 0xE0 waiting for its code",
       [] {
         platform::SetScanCodeHandler(Record);
         pt::InjectLiveScanCodes({0xE0});
       },
       [] {
         platform::SetScanCodeHandler(Record);
         Seen().clear();
         // The code is sent without a prefix, so a 0xE0 still pending from before makes the result
         // differ from that of a lone 0x48.
         pt::InjectLiveScanCodes({0x48});
         return Hex(Seen());
       }},
      {"a key typed on the terminal",
       [] {
         platform::SetScanCodeHandler(Record);
         pt::TypeOnTerminal("ab");
       },
       KeysOverAFrame},
      {"the key script",
       [] { EXPECT_EQ(pt::LoadScript("wait 1\ntap A\ntap B\n"), ""); },
       [] { return std::to_string(pi::ScriptLoaded()) + KeysOverAFrame() + KeysOverAFrame(); }},
      {"the frame, retrace and poll counters and the clock",
       [] {
         platform::WaitRetrace();
         platform::Delay(5);
         for (int i = 0; i < 300; ++i) platform::Poll();
       },
       [] {
         // The spaces keep neighbouring counters apart: 1 and 23 must not read the same as 12 and
         // 3.
         return std::to_string(pt::FrameCount()) + " " + std::to_string(pt::RetraceCount()) + " " +
                std::to_string(pt::PollCount()) + " " + std::to_string(pt::VirtualMs()) + " " +
                std::to_string(pi::PollsSinceFrame());
       }},
      {"the heap", [] { platform::HeapAlloc(1000); },
       [] { return std::to_string(platform::MemAvail()); }},
      {"the text screen", [] { platform::ConsoleWrite("written\nand more"); },
       [] {
         // Two rows, because the text written contains a line break; the cursor position shows a
         // reset that only blanks the rows.
         return pt::TextRow(0) + pt::TextRow(1) + std::to_string(pt::CursorRow()) + " " +
                std::to_string(pt::CursorColumn()) + " " + std::to_string(pi::TextWritten());
       }},
      {"the keyboard buffer", [] { pt::TypeInWindow(U"12\r"); },
       [] {
         std::string typed;
         const bool ended = pi::TakeTyped(typed);
         return typed + std::to_string(ended);
       }},
      {"the random source",
       [] {
         for (int i = 0; i < 3; ++i) platform::RandomBit();
       },
       [] {
         // Three draws shift the sequence, but one bit would not show it: fresh draws begin 0 0 1
         // 0 0 1 and shifted ones 0 0 1 0 0 0, so the first difference is at the sixth.
         std::string bits;
         for (int i = 0; i < 32; ++i) bits += static_cast<char>('0' + platform::RandomBit());
         return bits;
       }},
      {"the picture kept for --capture-exit",
       [] {
         platform::SetVideoMode(platform::kGraphicsMode);
         std::memset(platform::ScreenFrame(), 5, platform::kScreenBytes);
         platform::SetVideoMode(platform::kTextMode);
       },
       [] {
         // The picture that would be written: the one kept, or the screen's.
         const auto path = std::filesystem::temp_directory_path() /
                           ("reset_test_exit_" + std::to_string(::getpid()) + ".png");
         // The result is part of the text, so a picture not written differs from one written even
         // before the bytes are compared. The process id in the name keeps test runs at the same
         // time apart.
         const bool written = pi::WriteExitPicture(path.string());
         std::ifstream in(path, std::ios::binary);
         std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         std::filesystem::remove(path);
         return std::to_string(written) + " " + Digest(bytes);
       }},
      {"the no-input stop",
       [] {
         pi::ArmIdleStop();
         pi::CheckIdle();
       },
       [] { return std::to_string(pi::IdleReadsLeft()); }},
      {"the exit procedure", [] { platform::ExitProc = NoExit; },
       [] { return std::to_string(platform::ExitProc == nullptr); }},
  };
  return pieces;
}

// Takes each piece through three rounds: observed fresh, observed after set, and observed after
// set and a reset. The middle round proves that set has a visible effect; without it, a set that
// did nothing would pass the last check.
TEST(MachineReset, EveryPieceOfStateIsAsAtAFreshStart) {
  // The same budget goes to every reset in the loop, because the heap row compares MemAvail: 50000
  // when fresh, 49000 once its 1000 bytes are taken.
  const uint32_t budget = 50000;
  for (const Piece& p : Pieces()) {
    SCOPED_TRACE(p.what);
    pt::Reset(budget);
    const std::string fresh = p.observe();
    // Observing may have attached a handler or drawn random bits, so set must start from a new
    // reset.
    pt::Reset(budget);
    p.set();
    EXPECT_NE(p.observe(), fresh) << "the piece was not changed";
    pt::Reset(budget);
    p.set();
    pt::Reset(budget);
    EXPECT_EQ(p.observe(), fresh);
  }
  // Leaves the default budget, not this test's, for whatever runs next in the process.
  pt::Reset();
}

}  // namespace
