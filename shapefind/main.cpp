// Placeholder until the program itself is built.
#include "platform.h"

int main(int argc, char** argv) {
  return platform::Run(argc, argv, "shapefind", [] {
    platform::ConsoleWriteLine("shapefind: not built yet (placeholder)");
    platform::Halt(1);
  });
}
