// The stand-in machine: everything the programs and lib/ need from the DOS PC
// they were written for, in one header.
//
// Control flow. One thread. The program runs exactly as it did on the PC,
// busy-waits and all; the platform gets the processor back at the program's
// own touch points and does the host's work there:
//   - every read of a KeyTable field (keyboard.h turns each read into Poll()),
//   - every wait for the vertical retrace (WaitRetrace) and every Delay,
//   - every whole frame copied to the screen (FrameComplete),
//   - every console read.
// At a touch point the platform pumps window events, feeds the scan-code
// bytes they produce to the installed handler, and presents page 1 through
// the DAC palette whenever a display refresh is due (at least 70 times a
// second in a window). Poll() is rate-limited so that it costs a counter
// increment on most calls. We chose one thread over a host thread plus a
// program thread because the KeyTable and page 1 then need no hand-over at
// all, and because a headless run is deterministic by construction: the same
// options and script give the same bytes on every run.
//
// Data flows one way: program -> lib/ -> platform. The platform calls
// upwards in three places only, each a function the program handed it:
//   - Run's body, the program's main block, called once by Run;
//   - the scan-code handler (SetScanCodeHandler, installed by keyboard.cpp),
//     called with each key byte at a touch point or from a console read;
//   - the exit procedures (ExitProc), called in turn by Halt, RunError, the
//     end of body and every other end of the run (a closed window, a
//     signal, the --frames limit), before the window and terminal go.

#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// ---------------------------------------------------------------- start-up

// Runs one program: reads the command line (see README for the options),
// prepares the display, console, heap and input sources, then calls body.
// When body returns the program ends as by Halt(0). Never returns normally;
// the int is there so that main() can `return platform::Run(...)`.
// programName appears in --help, --version and in messages.
int Run(int argc, char** argv, const char* programName, void (*body)());

// ---------------------------------------------------------------- run time

// The run time's exit-procedure variable. At program end the platform
// repeatedly takes it, clears it and calls it, until it stays empty.
using ExitProcedure = void (*)();
extern ExitProcedure ExitProc;

// Ends the program with exitCode: runs the exit procedures, leaves the
// graphics mode, gives the terminal back, exits.
[[noreturn]] void Halt(int exitCode);

// The run time's error stop: exit procedures first, then "Runtime error N"
// on standard error and exit status N (106 invalid number, 203 heap
// overflow, 100 disk read error, ...).
[[noreturn]] void RunError(int code);

// ---------------------------------------------------------------- heap
// A heap with a budget (the reference machine had about 600 KB free); the
// budget is set with --heap. Blocks are freed with the size they were
// taken with, as on the reference run time.

// Allocates size bytes (1..65535), zero-filled. Out of budget (or a size
// outside 1..65535): RunError(203). Sizes count exactly, with no rounding.
void* HeapAlloc(uint32_t size);
// Gives back a block taken with HeapAlloc(size). A block that was not
// taken, or another size: RunError(204), the invalid pointer operation.
void HeapFree(void* block, uint32_t size);
// Total free bytes left in the budget.
int32_t MemAvail();

// ---------------------------------------------------------------- files
// Raw-byte file access with the reference run time's result codes:
// 0 success, 2 file not found, 3 path not found, 5 access denied,
// 100 read past the end (short read), 103 file not open.

class File {
 public:
  File() = default;
  ~File();  // closes the file if it is still open
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // For reading: 2 when the file is missing (or the name empty), 3 when a
  // folder on the way is, 5 for a folder or a file that may not be read.
  uint16_t Open(std::string_view name);
  // Reads up to count bytes; *got receives the count read (a short read at
  // the end of the file is not an error when got is given, else it is 100).
  uint16_t Read(void* buffer, uint32_t count, uint32_t* got = nullptr);
  uint16_t Seek(int32_t position);  // 100 for a negative position
  int32_t Size() const;  // -1 when not open
  bool Eof() const;      // true when not open
  uint16_t Close();      // 103 when not open
  bool IsOpen() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;  // the host's FILE*
};

// A note about a data file the program reads, one line on standard error:
// "PROGRAM: FILE: note". The file's name is shown escaped as outside text;
// the note is the caller's own text, without a line end.
void FileNote(std::string_view file, std::string_view note);

// ---------------------------------------------------------------- display

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
constexpr uint8_t kTextMode = 0x03;      // the mode found at start
constexpr uint8_t kGraphicsMode = 0x13;  // 320 x 200, 256 colours

// The display memory: 64000 bytes, page 1. Always valid, also in text mode.
uint8_t* ScreenFrame();

// The current video mode, as the BIOS data area reported it.
uint8_t CurrentVideoMode();
// Mode 0x13 opens the window (or the headless display) and clears the
// screen frame to 0; any other mode closes it and goes back to text.
void SetVideoMode(uint8_t mode);

// Loads the 256 DAC entries, red, green, blue, 6 bits each (0..63).
void SetDac(const uint8_t palette[768]);
// The DAC as last loaded.
const uint8_t* Dac();

// Waits for the start of the next vertical retrace (70.086 per second;
// virtual time in a headless run). The picture shown at that retrace is the
// screen frame through the DAC. Counts as a frame.
void WaitRetrace();

// A whole frame (or the window a program redraws) has just been copied to
// page 1: the frame boundary. Presents, paces to --pace, counts a frame.
void FrameComplete();

// ---------------------------------------------------------------- keyboard

// The handler that receives set-1 scan-code bytes one at a time, as
// interrupt 9 delivered them. nullptr detaches it; while none is attached,
// window keys are dropped and the terminal is in its ordinary line mode.
// While one is attached in text mode, the terminal is in raw mode and a
// typed key is a tap: its make bytes, then its break bytes at the next frame
// event, after 1000 key-table reads without one, or when the terminal stops
// being a key source (graphics mode, or the handler detached), whichever
// comes first. Changing the handler first releases, to the old one, every
// key the platform still owes a release.
using ScanCodeHandler = void (*)(uint8_t code);
void SetScanCodeHandler(ScanCodeHandler handler);

// The keys the program uses as on/off or step controls, by set-1 make code
// (a grey key by the code after its 0xE0, so 0x1D names both Ctrl keys).
// A person's press of one (window, terminal, browser) is seen by exactly one
// frame, however long it lasts, and a key held down presses again at the
// keyboard's own repeat rate; every other key is down for as long as it is
// held. --keys=held gives every key its raw holding back. Key scripts are
// never shaped. Called once at start-up; a new call replaces the list.
void SetToggleKeys(std::initializer_list<uint8_t> makeCodes);

namespace detail {
// Key-table reads left until the platform next looks at the host.
extern int32_t pollCountdown;
void PollService();
}  // namespace detail

// A touch point: called on every read of a KeyTable field. Cheap (inline,
// one decrement); does the host's work (events, presentation, script,
// Ctrl+C) when it is due.
inline void Poll() {
  if (--detail::pollCountdown > 0) return;
  detail::PollService();
}

// ---------------------------------------------------------------- console

void ConsoleInit();     // the text console's own start-up
void ConsoleClear();    // clears the terminal (only when stdout is one)
void ConsoleWriteLine(std::string_view text);
void ConsoleWrite(std::string_view text);  // no line end
// Reads one integer as the reference run time did: leading blanks, tabs and
// line ends skipped, the number ends at a blank, tab or line end; the rest
// of the line is discarded. Not a valid 16-bit integer: RunError(106).
// End of input before any digit gives 0.
int16_t ConsoleReadInt();

// ---------------------------------------------------------------- misc

// Waits ms milliseconds (virtual time in a headless run). Counts as a frame.
void Delay(uint16_t ms);
// The random source: the reference run time's generator, seed := seed *
// kRandomMultiplier + kRandomIncrement (mod 2^32), whose seed is 0 at start,
// so that every run draws the same sequence.
constexpr uint32_t kRandomMultiplier = 134775813u;
constexpr uint32_t kRandomIncrement = 1u;
namespace detail {
extern uint32_t randomSeed;
}  // namespace detail

// 0 or 1, the top bit of the next seed: the reference run time's Random(2),
// inline because terrain's jitter draws two bits for every row of every
// strip.
inline int RandomBit() {
  detail::randomSeed = detail::randomSeed * kRandomMultiplier + kRandomIncrement;
  return static_cast<int>((uint64_t{detail::randomSeed} * 2u) >> 32);
}
// The seed, for a caller that makes the same generator's bits in bulk
// (terrain's jitter): it takes the seed, draws from its own copy, and gives
// back the seed after the last bit it used, so that the sequence goes on
// as RandomBit would have drawn it.
inline uint32_t RandomSeed() { return detail::randomSeed; }
inline void SetRandomSeed(uint32_t seed) { detail::randomSeed = seed; }
// Real sine and cosine, for building tables at start-up.
double Sin(double radians);
double Cos(double radians);

}  // namespace platform
