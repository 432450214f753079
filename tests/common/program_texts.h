// What the programs write on the text screen before their first picture,
// as the tests that run them compare it.
#pragma once

namespace program_texts {

// terrain's key list and scene menu, up to its prompt.
inline constexpr char kTerrainMenu[] =
    "Height field demo by Tamberlin\n"
    "version .02\n"
    "internet email: tamberlin@example.com\n"
    "   Email me if you have any questions or comments about this demo.\n"
    "\n"
    "Keys:\n"
    " ESC          - quit demo\n"
    " Arrow keys   - scroll world\n"
    " left shift   - show/hide viewfinder\n"
    " right shift  - show/hide palette\n"
    " Tab          - switch display modes\n"
    " Ctrl         - jitter copying\n"
    " Alt          - cycle colors\n"
    " Space        - cosine waves\n"
    " Backspace    - switch line modes\n"
    " s            - show statistics\n"
    "\n"
    "Choose a demo from the following:\n"
    "1) Sand Dunes and Calm Water \n"
    "2) Jungle Coastline\n"
    "3) Fire in the Arctic\n"
    "4) Alien Base\n"
    "5) Wasteland\n"
    "\n"
    "Demo->";

// sprites3d's key list, up to its prompt.
inline constexpr char kSprites3dKeys[] =
    "\nKeys:\n"
    " ESC          - quit demo\n"
    " Arrow keys   - change viewer's postition\n"
    " A/D          - move object along Z\n"
    " +/-          - rotate object along Z axis\n"
    "\nPress any key.";

}  // namespace program_texts
