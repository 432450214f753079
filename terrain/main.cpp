// terrain: the height-field demo, from its scene menu to its fade-out.
#include "platform.h"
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
  terrain::StartModules(terrain::Start::kProgram);

  terrain::ShowMenu();
  terrain::LoadScene();
  terrain::MainLoop();
  video::CloseGraphics();
}

}  // namespace

int main(int argc, char** argv) {
  return platform::Run(argc, argv, "terrain", Body);
}
