// What the converter's tests share: a fresh folder for one test (with an
// empty "out" folder in it), removed again at the end, and vgaconv run with
// its output and errors kept. The test target defines VGACONV_PATH.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace converter_test {

namespace fs = std::filesystem;

class Scratch {
 public:
  // tag names the test in the folder's name.
  explicit Scratch(const std::string& tag) {
    static int serial = 0;
    dir_ = fs::temp_directory_path() / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::create_directories(dir_ / "out");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  fs::path operator/(const std::string& name) const { return dir_ / name; }

  // Runs vgaconv with args (a shell word list); its standard output goes to
  // out and its errors to err, when given. Returns the exit status, or -1
  // when it did not exit.
  int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) const {
    const fs::path outLog = dir_ / "stdout.txt", errLog = dir_ / "stderr.txt";
    const std::string command =
        std::string(VGACONV_PATH) + " " + args + " >'" + outLog.string() + "' 2>'" + errLog.string() + "'";
    const int status = std::system(command.c_str());
    if (out) *out = Slurp(outLog);
    if (err) *err = Slurp(errLog);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The names of the files in folder sub, sorted.
  std::vector<std::string> Files(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / sub)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

// A path as one shell word.
inline std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace converter_test
