// The viewport scroller: copies a rectangular window of one page into
// another, row by row, with the source wrapping around inside the window.
// The copy starts at window row scrollY and continues from the window's
// first row after its last; each row can be rotated sideways with
// wrap-around, by a fixed amount or by a cosine wave that travels one row
// per copy. A program derives its own type to decide how the window moves
// after each copy.
#pragma once

#include <cstdint>
#include <memory>

namespace scroller {

// Called by copy mode 3 once per row: source row address, destination row
// address, row number counted from 0.
using RowProcedure = void (*)(const uint8_t* source, uint8_t* destination,
                              int32_t row);

// The procedure copy mode 3 calls; the module's start-up sets it to one
// that does nothing.
extern RowProcedure RowCallback;

// Module start-up.
void ScrollerInit();

constexpr int kMaxWave = 100;  // entries in the wave table

class Scroller {
 public:
  // Fields in the order the object has always kept them.
  uint16_t phase = 0;           // wave table entry used for row 0
  int16_t srcX = 0;             // window's left edge in the source page
  int16_t srcY = 0;             // window's top edge in the source page
  int16_t dstX = 0;             // destination's left edge
  int16_t dstY = 0;             // destination's top edge
  uint16_t width = 320;         // bytes copied per row
  uint16_t height = 200;        // rows copied, and rows in the window
  uint16_t scrollY = 0;         // copy starts at window row scrollY mod height
  uint16_t scrollX = 0;         // sideways rotation of every row, modes 1 and 2
  int16_t waveCount = 0;        // used entries of wave, 1..100
  uint16_t waveAmplitude = 0;   // amplitude of the cosine table
  int16_t wave[kMaxWave] = {};  // per-row sideways shifts for mode 2

  Scroller() = default;
  Scroller(const Scroller&) = delete;
  Scroller& operator=(const Scroller&) = delete;
  virtual ~Scroller() = default;

  // Gives every field its start value, then builds the wave table through
  // the object's own SetWave, so a derived SetWave is the one used. Called
  // on a fully constructed object (see New), never from a constructor,
  // where the call would not reach the derived type.
  void Init(int16_t count, uint16_t amplitude);

  // The virtual operations, in the order of their slots.
  virtual void Done();
  virtual void SetWave(int16_t count, uint16_t amplitude);
  // mode 0 plain copy, 1 rotated by scrollX, 2 rotated by the wave plus
  // scrollX, 3 RowCallback per row, anything else nothing.
  virtual void CopyWindow(uint8_t sourcePage, uint8_t destinationPage,
                          uint8_t mode);
  virtual void Move();
  virtual void Advance();

 private:
  template <class Visit>
  void ForEachRow(uint16_t s, int32_t windowStart, int32_t from, int32_t to,
                  Visit&& visit);
  void CopyWholeRowsRotated(const uint8_t* sourceFrame,
                            uint8_t* destinationFrame, uint16_t s,
                            int32_t windowStart, int32_t from, int32_t to,
                            uint16_t shift);
};

// Makes a scroller of type T on the heap and initialises it with
// Init(count, amplitude) once T is complete.
template <class T>
std::unique_ptr<T> New(int16_t count, uint16_t amplitude) {
  auto object = std::make_unique<T>();
  object->Init(count, amplitude);
  return object;
}

// Runs Done and frees an object made by New.
void Dispose(std::unique_ptr<Scroller> object);

// Copies width bytes of a row rotated left by shift (0 <= shift < width):
// the bytes from shift on come first, then the first shift bytes, each
// piece as one block move.
void RotatedCopy(const uint8_t* source, uint8_t* destination, uint16_t width,
                 uint16_t shift);

}  // namespace scroller
