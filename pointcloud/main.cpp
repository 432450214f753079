// Placeholder until the program itself is built.
#include "platform.h"

int main(int argc, char** argv) {
  return platform::Run(argc, argv, "pointcloud", [] {
    platform::ConsoleWriteLine("pointcloud: not built yet (placeholder)");
    platform::Halt(1);
  });
}
