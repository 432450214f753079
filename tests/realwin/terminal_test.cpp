// The programs started from a terminal with the keys typed there, as a user
// answers their text-mode waits. Headless, so that frames can be counted:
// each run's captures are held against a key script's run of the same
// program. A terminal reports no key release, so a typed key must be let go
// once the program has seen it, and nothing typed may act on the frames
// that follow; and the shell's prompt after the program starts on its own
// line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "reference.h"
#include "session.h"

namespace realwin {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPromptTimeout{15000};
constexpr milliseconds kRunTimeout{60000};

struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/realwin-typed-XXXXXX";
    path = mkdtemp(name);
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

std::string FramePath(const std::string& folder, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06d.png", frame);
  return folder + name;
}

struct TypedRun {
  const char* name;
  const char* program;
  const char* prompt;
  const char* typed;
  // A key script that answers the same wait with a key the program does
  // not otherwise read, so that its frames show no key at all.
  const char* script;
  std::vector<int> frames;  // compared; the last ends the run
};

void PrintTo(const TypedRun& run, std::ostream* os) { *os << run.name; }

const TypedRun kTypedRuns[] = {
    // Space, as the banner says: the searches run one after the other
    // (frame 51 + k is the pause after search k); Space still down at the
    // end of the first would end the program there.
    {"shapefind_space", SHAPEFIND_EXE, "press esc to leave the program", " ", "tap A\n",
     {52, 53, 54, 55}},
    // D moves the prism along Z ("M = ") and Up the viewer, every frame
    // they are down: the readout must stay at 0, the viewer where it was.
    {"sprites3d_d", SPRITES3D_EXE, "Press any key.", "d", "wait 10 polls\ntap Space\n",
     {1, 2, 50, 150}},
    {"sprites3d_up", SPRITES3D_EXE, "Press any key.", "\x1b[A", "wait 10 polls\ntap Space\n",
     {1, 2, 50, 150}},
};

class TypedKeys : public testing::TestWithParam<TypedRun> {};

TEST_P(TypedKeys, AreLetGoOnceSeenAndTheFramesAfterShowNoKey) {
  const TypedRun& run = GetParam();
  const int last = run.frames.back();
  std::string list;
  for (int f : run.frames) list.append(list.empty() ? "" : ",").append(std::to_string(f));
  Headless want = RunHeadless(run.program, DATA_DIR, run.script, last, list);
  ASSERT_TRUE(want.ok) << want.error;

  Folder folder;
  Session session(run.program, {"--headless", "--data=" DATA_DIR, "--frames=" + std::to_string(last),
                                "--capture=" + list, "--capture-dir=" + folder.path});
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.WaitForOutput(run.prompt, kPromptTimeout)) << session.output();
  session.Type(run.typed);
  int status = -1;
  ASSERT_TRUE(session.WaitExit(kRunTimeout, &status)) << session.output();
  EXPECT_EQ(status, 0) << session.output();
  for (int f : run.frames) {
    Picture got = ReadCapture(FramePath(folder.path, f));
    ASSERT_FALSE(got.empty()) << "no frame " << f << "; the program wrote: " << session.output();
    EXPECT_TRUE(got == want.frames[f]) << "frame " << f << ": "
                                       << DescribeDifferences(got, want.frames[f], kWholeScreen);
  }
  // The prompt's line was ended before the program gave the terminal back.
  const std::string& out = session.output();
  size_t prompt = out.rfind(run.prompt);
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(out.substr(prompt + std::string(run.prompt).size(), 2), "\r\n") << out;
  EXPECT_EQ(out.back(), '\n') << out;
}

INSTANTIATE_TEST_SUITE_P(Programs, TypedKeys, testing::ValuesIn(kTypedRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace realwin
