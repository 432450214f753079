// The text-mode preamble, the scene prompt and the loading of a scene.
#include <string>

#include "exitchain.h"
#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "pcx.h"
#include "platform.h"
#include "scroller.h"
#include "terrain.h"
#include "video.h"

namespace terrain {

uint8_t Scene = 1;
uint8_t ScrollerOn = 1;
uint8_t StripWidth = 3;
uint8_t DepthStep = 4;
uint8_t CycleColors = 0;
uint8_t ShowViewfinder = 1;
uint8_t Jitter = 1;
uint8_t ShowPalette = 0;
uint8_t ShowStatistics = 0;
int16_t Sampling = 50;
uint8_t DisplayMode = 1;
int16_t SpeedX = 0;
int16_t SpeedY = 0;
int16_t WinlocX = 0;
int16_t WinlocY = 0;

std::unique_ptr<TerrainScroller> View;

const SceneFiles Scenes[7] = {
    {"", "", ""},
    {"1) Sand Dunes and Calm Water ", "hflandbm.pcx", "hflandc2.pcx"},
    {"2) Jungle Coastline", "hflandbm.pcx", "hflandc3.pcx"},
    {"3) Fire in the Arctic", "hflandbm.pcx", "hflandc4.pcx"},
    {"4) Alien Base", "hfbase.pcx", "hfbasec2.pcx"},
    {"5) Wasteland", "hfbump1.pcx", "hfcolr1.pcx"},
    {"", "hflandbm.pcx", "hfsprite.pcx"},
};

namespace {

struct KeyHelp {
  std::string_view key;
  std::string_view action;
};

// The key list as the menu prints it. Backspace and Space keep the names
// they have always had on this screen, although Space digs the pit and
// Backspace does nothing.
constexpr KeyHelp kKeys[] = {
    {"ESC", "quit demo"},
    {"Arrow keys", "scroll world"},
    {"left shift", "show/hide viewfinder"},
    {"right shift", "show/hide palette"},
    {"Tab", "switch display modes"},
    {"Ctrl", "jitter copying"},
    {"Alt", "cycle colors"},
    {"Space", "cosine waves"},
    {"Backspace", "switch line modes"},
    {"s", "show statistics"},
};

// One space, the key's name left-aligned in 13 characters, "- ", the action.
std::string KeyLine(const KeyHelp& help) {
  std::string line = " ";
  line += help.key;
  if (help.key.size() < 13) line.append(13 - help.key.size(), ' ');
  line += "- ";
  line += help.action;
  return line;
}

}  // namespace

void StartModules(Start start) {
  const bool program = start == Start::kProgram;
  if (program) exitchain::ExitChainInit();
  video::VideoInit();
  font::FontInit();
  math3d::BuildTrigTables();
  if (program) platform::ConsoleInit();
  scroller::ScrollerInit();
  if (program) {
    keyboard::KeyboardInit();
  } else {
    keyboard::KeyTable = keyboard::KeyTableType{};
  }
}

void ShowMenu() {
  platform::ConsoleClear();
  keyboard::RemoveKeyboard();
  platform::ConsoleWriteLine("Height field demo by Tamberlin");
  platform::ConsoleWriteLine("version .02");
  platform::ConsoleWriteLine("internet email: tamberlin@example.com");
  platform::ConsoleWriteLine(
      "   Email me if you have any questions or comments about this demo.");
  platform::ConsoleWriteLine("");
  platform::ConsoleWriteLine("Keys:");
  for (const KeyHelp& help : kKeys) platform::ConsoleWriteLine(KeyLine(help));
  platform::ConsoleWriteLine("");
  platform::ConsoleWriteLine("Choose a demo from the following:");
  for (int scene = 1; scene <= 5; ++scene) {
    platform::ConsoleWriteLine(Scenes[scene].menuLine);
  }
  platform::ConsoleWriteLine("");
  platform::ConsoleWrite("Demo->");
  // Only the low 8 bits count: 262 is scene 6, -1 (255) is out of range.
  Scene = static_cast<uint8_t>(platform::ConsoleReadInt());
  if (Scene < 1 || Scene > 6) Scene = 1;
  keyboard::InstallKeyboard();
  keyboard::WaitKeysReleased();
}

void LoadScene() {
  math3d::EyeY = -150;
  math3d::EyeZ = 150;
  ScrollerOn = 1;
  View = scroller::New<TerrainScroller>(50, 10);
  StripWidth = 3;
  DepthStep = 4;
  CycleColors = 0;
  ShowViewfinder = 1;
  Jitter = 1;
  ShowPalette = 0;
  ShowStatistics = 0;
  Sampling = 50;
  DisplayMode = 1;
  SpeedX = 0;
  SpeedY = 0;
  WinlocX = 0;
  WinlocY = 0;
  video::InitGraphics(6);
  // A file that is missing or rejected leaves its page at 0; the program
  // carries on either way.
  const SceneFiles& files = Scenes[Scene <= 6 ? Scene : 0];
  video::SetActivePage(4);
  pcx::LoadPcx(files.heightImage);
  video::SetActivePage(3);
  pcx::LoadPcx(files.colourImage);
  video::CopyPage(4, 6);
  video::CopyPage(3, 5);
  video::SetPalette(pcx::PcxPalette);
}

}  // namespace terrain
