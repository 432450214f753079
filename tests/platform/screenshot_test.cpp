// Screenshots under the next free number: never over an earlier file, from
// this run or another, and never a partial file under the final name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "capture.h"
#include "png_read.h"

namespace {

namespace fs = std::filesystem;

// Calls WriteNumbered on temporary folders and checks which files are there afterwards, with what
// bytes and mode. A Folder gives each test an empty directory and removes it at the end, and a
// Screen supplies a picture of one colour index. The number is passed by pointer and kept between
// calls, and an empty returned string means success, any other text a reason. Pictures are read
// back with ReadPng, the other files compared as raw bytes.
struct Folder {
  fs::path path;
  Folder() {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array.
    char name[] = "/tmp/screenshot-test-XXXXXX";
    path = mkdtemp(name);
  }
  ~Folder() {
    // The error_code overloads don't throw, which a destructor must not do. Owner access comes
    // back first, so that a folder left without it can still be emptied.
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.insert(e.path().filename().string());
    return names;
  }
};

// 64000 is 320 * 200 pixels and 768 is 256 colours of three bytes. picture() only points into
// these vectors, so the Screen must outlive what it returns.
struct Screen {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64000, 7);
  std::vector<uint8_t> dac = std::vector<uint8_t>(768, 21);
  platform::Picture picture() const { return {pixels.data(), 320, 200, dac.data(), 256}; }
};

TEST(Screenshots, TakeTheNextFreeNumberAndLeaveEveryOtherFileAlone) {
  Folder f;
  Screen screen;
  // An earlier run's screenshots (one of them taken away since) and another
  // file of the user's.
  std::ofstream(f.path / "screenshot-001.png") << "first run";
  std::ofstream(f.path / "screenshot-003.png") << "first run";
  std::ofstream(f.path / "notes.txt") << "mine";
  long number = 0;
  std::string path;
  ASSERT_EQ(platform::capture::WriteNumbered(f.path.string(), "screenshot", screen.picture(), &number, &path), "");
  // One past the highest number present: 002 is free, but the gap is not filled.
  EXPECT_EQ(number, 4);
  EXPECT_EQ(path, (f.path / "screenshot-004.png").string());
  // Another program in the same folder takes 005 meanwhile.
  std::ofstream(f.path / "screenshot-005.png") << "other program";
  ASSERT_EQ(platform::capture::WriteNumbered(f.path.string(), "screenshot", screen.picture(), &number, &path), "");
  // The number passed in is still 4, and 005 has been taken since, so the file on disk counts as
  // well.
  EXPECT_EQ(number, 6);
  EXPECT_EQ(f.Names(), (std::set<std::string>{"notes.txt", "screenshot-001.png", "screenshot-003.png",
                                              "screenshot-004.png", "screenshot-005.png",
                                              "screenshot-006.png"}));
  EXPECT_EQ(probe::FileBytes((f.path / "screenshot-003.png").string()), "first run");
  EXPECT_EQ(probe::FileBytes((f.path / "screenshot-005.png").string()), "other program");
  probe::Picture png = probe::ReadPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.indices, screen.pixels);
}

TEST(Screenshots, HaveTheModeAPlainCreateGives) {
  Folder f;
  Screen screen;
  // The expected modes are 0644, 0664 and 0600.
  for (mode_t mask : {022, 002, 077}) {
    const mode_t previous = umask(mask);
    long number = 0;
    std::string path;
    const std::string why = platform::capture::WriteNumbered(f.path.string(), "screenshot", screen.picture(), &number, &path);
    // The mask is process-wide, so it is put back before an assertion can leave the test.
    umask(previous);
    ASSERT_EQ(why, "");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << path;
  }
}

TEST(Screenshots, AFolderThatIsAFileGetsAReasonAndStaysAsItWas) {
  Folder f;
  Screen screen;
  std::ofstream(f.path / "shots") << "a file";
  long number = 0;
  std::string path;
  EXPECT_NE(platform::capture::WriteNumbered((f.path / "shots").string(), "screenshot", screen.picture(), &number, &path), "");
  // A failed call uses up no number.
  EXPECT_EQ(number, 0);
  EXPECT_EQ(f.Names(), (std::set<std::string>{"shots"}));
  EXPECT_EQ(probe::FileBytes((f.path / "shots").string()), "a file");
}

TEST(Screenshots, AMissingLastFolderIsMade) {
  Folder f;
  Screen screen;
  long number = 0;
  std::string path;
  ASSERT_EQ(platform::capture::WriteNumbered((f.path / "shots").string(), "screenshot", screen.picture(), &number, &path), "");
  EXPECT_EQ(path, (f.path / "shots" / "screenshot-001.png").string());
  // Only the last folder is made: here its parent "a" is missing too, so the call fails.
  EXPECT_NE(platform::capture::WriteNumbered((f.path / "a" / "b").string(), "screenshot", screen.picture(), &number, &path), "");
}

}  // namespace
