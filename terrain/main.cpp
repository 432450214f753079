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
  // The keys that switch something on or off or step it, by make code: a
  // person's press of one acts once, however long it is held; the other
  // keys act every frame while down.
  platform::SetToggleKeys({0x1C /* Enter */, 0x1D /* Ctrl */, 0x38 /* Alt */,
                           0x2A /* left Shift */, 0x36 /* right Shift */, 0x1F /* S */,
                           0x0F /* Tab */});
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
