// terrain: the height-field demo, from its scene menu to its fade-out.
#include "exitchain.h"
#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "platform.h"
#include "scroller.h"
#include "terrain.h"
#include "video.h"

namespace {

void Body() {
  // The module start-ups, in the order this program has always run them:
  // the keyboard handler goes in last, and the exit chain, started first,
  // takes it out again however the program ends.
  exitchain::ExitChainInit();
  video::VideoInit();
  font::FontInit();
  math3d::BuildTrigTables();
  platform::ConsoleInit();
  scroller::ScrollerInit();
  keyboard::KeyboardInit();

  terrain::ShowMenu();
  terrain::LoadScene();
  terrain::MainLoop();
  video::CloseGraphics();
}

}  // namespace

int main(int argc, char** argv) {
  return platform::Run(argc, argv, "terrain", Body);
}
