// A list of procedures run when the program ends, however it ends, hooked
// into the run time's exit-procedure sequence; plus four small utilities
// used across the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace exitchain {

using Procedure = void (*)();

// Module start-up: saves the run time's exit procedure and installs
// RunExitChain in its place. The first of the system's modules to start.
void ExitChainInit();
// Registers a procedure; procedures run newest first.
void AddExitProc(Procedure procedure);
// The exit procedure itself; never called by the programs.
void RunExitChain();

// Compares count bytes from the last to the first; count 0 gives true.
bool MemEqual(const void* a, const void* b, uint16_t count);
// left <= x <= right and top <= y <= bottom.
bool InRect(int16_t x, int16_t y, int16_t left, int16_t top, int16_t right,
            int16_t bottom);
// Decimal digits with a leading minus sign for negative values.
std::string IntToText(int32_t n);
// True when the file can be opened for reading; an empty name gives false.
bool FileExists(std::string_view name);

}  // namespace exitchain
