// libFuzzer target: any text as a key script. LoadScript either refuses it
// with "line N: reason" for a line of the text, or loads it; a loaded script
// is then played at touch points (key-table reads, frames, retraces and
// delays) into a handler, as a program would take it.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform.h"
#include "scratch_file.h"
#include "testing.h"

namespace {

using prooffuzz::Expect;

uint64_t bytesSeen = 0;
void CountByte(uint8_t) { ++bytesSeen; }

// The line a refusal names must be one of the text's lines.
void CheckRefusal(const std::string& error, std::string_view text) {
  Expect(error.rfind("line ", 0) == 0, "a refusal starts with its line");
  const char* begin = error.data() + 5;
  const char* end = error.data() + error.size();
  unsigned line = 0;
  const auto [stop, ec] = std::from_chars(begin, end, line);
  Expect(ec == std::errc() && stop != begin, "a refusal names a line number");
  Expect(std::string_view(stop, static_cast<size_t>(end - stop)).rfind(": ", 0) == 0 &&
             static_cast<size_t>(end - stop) > 2,
         "a refusal gives a reason after the line");
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  Expect(line >= 1 && line <= lines, "the line named is in the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::testing::Reset();
  const std::string error = platform::testing::LoadScript(text);
  Expect(platform::testing::LoadScript(text) == error, "loading is repeatable");
  if (!error.empty()) {
    CheckRefusal(error, text);
    return 0;
  }
  // Play it for a while: the commands run at the touch points below.
  platform::testing::Reset();
  platform::SetScanCodeHandler(CountByte);
  platform::testing::LoadScript(text);
  for (int frame = 0; frame < 40; ++frame) {
    for (int read = 0; read < 64; ++read) platform::Poll();
    switch (frame % 4) {
      case 0: platform::FrameComplete(); break;
      case 1: platform::WaitRetrace(); break;
      case 2: platform::Delay(static_cast<uint16_t>(frame)); break;
      default: platform::FrameComplete(); break;
    }
  }
  platform::SetScanCodeHandler(nullptr);
  return 0;
}
