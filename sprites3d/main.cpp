// sprites3d: the module start-ups in their fixed order, then the demo.
#include "exitchain.h"
#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "platform.h"
#include "sprites3d.h"
#include "video.h"

namespace {

void Body() {
  platform::ConsoleInit();
  exitchain::ExitChainInit();
  video::VideoInit();
  keyboard::KeyboardInit();
  math3d::BuildTrigTables();
  font::FontInit();

  sprites3d::ShowKeyList();
  sprites3d::SetUpScene();
  sprites3d::RunDemo();
}

}  // namespace

int main(int argc, char** argv) {
  return platform::Run(argc, argv, "sprites3d", Body);
}
