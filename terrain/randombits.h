// The jitter's random bits, made in bulk: the same sequence as
// platform::RandomBit (state := state * platform::kRandomMultiplier +
// platform::kRandomIncrement, the bit is the top bit of the new state). The jitter draws its bits in pairs (jx, then jy), so
// they are made as pairs, jx + 2 * jy, a batch at a time: every state of a
// batch comes from the batch's first state by jump-ahead, so the states are
// independent multiply-adds rather than one long chain.
//
// A render pass takes the platform's seed (platform::RandomSeed) at its
// start and gives back the state after the last bit it used at its end; between the two the state
// lives here, in memory no byte store of the pass can touch, instead of in a
// global that every store into a page might alias.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform.h"

namespace terrain {

namespace jitter_detail {

constexpr uint32_t kMultiplier = platform::kRandomMultiplier;
constexpr uint32_t kIncrement = platform::kRandomIncrement;
constexpr int kPairs = 256;  // pairs held at a time

// The state n steps after `state`.
constexpr uint32_t Jump(uint32_t state, uint64_t n) {
  uint32_t a = 1, c = 0;                             // the steps so far
  uint32_t stepA = kMultiplier, stepC = kIncrement;  // 2^k steps
  for (; n != 0; n >>= 1) {
    if (n & 1) {
      a = stepA * a;
      c = stepA * c + stepC;
    }
    stepC = stepA * stepC + stepC;
    stepA = stepA * stepA;
  }
  return a * state + c;
}

// The states of pair k of a batch that starts after state s:
// a1[k] * s + c1[k] (its jx) and a2[k] * s + c2[k] (its jy).
struct PairSteps {
  std::array<uint32_t, kPairs> a1{}, c1{}, a2{}, c2{};
};
constexpr PairSteps MakePairSteps() {
  PairSteps steps;
  uint32_t a = 1, c = 0;
  for (unsigned k = 0; k < kPairs; ++k) {
    a = kMultiplier * a;
    c = kMultiplier * c + kIncrement;
    steps.a1[k] = a;
    steps.c1[k] = c;
    a = kMultiplier * a;
    c = kMultiplier * c + kIncrement;
    steps.a2[k] = a;
    steps.c2[k] = c;
  }
  return steps;
}
inline constexpr PairSteps kPairSteps = MakePairSteps();

// Pairs 0 to count - 1 (count at most kPairs) of the run that starts after
// `state`, into pairs. With the vector units the machine has.
void MakePairs(uint32_t state, uint8_t* pairs, int count);

}  // namespace jitter_detail

class RandomBits {
 public:
  static constexpr int kPairs = jitter_detail::kPairs;

  explicit RandomBits(uint32_t state) : end_(state) {}

  // The next pair: its first bit (jx) in bit 0, its second (jy) in bit 1.
  unsigned NextPair() {
    if (next_ == kPairs) Refill();
    return pairs_[next_++];
  }

  // Up to `wanted` (at least 1) pairs in a row; `got` says how many. They
  // count as drawn.
  const uint8_t* TakePairs(uint32_t wanted, uint32_t& got) {
    if (next_ == kPairs) Refill();
    const auto left = static_cast<uint32_t>(kPairs - next_);
    got = wanted < left ? wanted : left;
    const uint8_t* pairs = pairs_.data() + next_;
    next_ += static_cast<int>(got);
    return pairs;
  }

  // At least `wanted` (1 to kPairs) pairs in a row, not yet counted as
  // drawn: `count` says how many there are; Drop counts them.
  const uint8_t* Window(uint32_t wanted, uint32_t& count) {
    if (wanted > static_cast<uint32_t>(kPairs - next_)) Carry();
    count = static_cast<uint32_t>(kPairs - next_);
    return pairs_.data() + next_;
  }
  void Drop(uint32_t pairs) { next_ += static_cast<int>(pairs); }

  // Leaves out `pairs` pairs, as if they had been drawn.
  void SkipPairs(uint32_t pairs) {
    const auto left = static_cast<uint32_t>(kPairs - next_);
    if (pairs <= left) {
      next_ += static_cast<int>(pairs);
      return;
    }
    end_ = jitter_detail::Jump(end_, 2 * uint64_t{pairs - left});
    filled_ = false;
    next_ = kPairs;
  }

  // The generator's state after the last bit drawn or skipped.
  uint32_t State() const {
    return filled_ ? jitter_detail::Jump(origin_, 2 * uint64_t(next_)) : end_;
  }

 private:
  void Refill() {
    using jitter_detail::kPairSteps;
    origin_ = end_;
    jitter_detail::MakePairs(origin_, pairs_.data(), kPairs);
    end_ = kPairSteps.a2[kPairs - 1] * origin_ + kPairSteps.c2[kPairs - 1];
    next_ = 0;
    filled_ = true;
  }

  // The pairs not yet drawn moved to the front, the rest of the buffer made
  // from the state after them: the buffer stays one run of the sequence,
  // from a new origin. Called with at least one pair drawn (next_ > 0).
  void Carry() {
    using jitter_detail::kPairSteps;
    if (!filled_ || next_ == kPairs) {
      Refill();
      return;
    }
    const int kept = kPairs - next_;
    origin_ = kPairSteps.a2[next_ - 1] * origin_ + kPairSteps.c2[next_ - 1];
    std::copy(pairs_.begin() + next_, pairs_.end(), pairs_.begin());
    const int made = kPairs - kept;
    jitter_detail::MakePairs(end_, pairs_.data() + kept, made);
    end_ = kPairSteps.a2[made - 1] * end_ + kPairSteps.c2[made - 1];
    next_ = 0;
  }

  std::array<uint8_t, kPairs> pairs_{};
  uint32_t origin_ = 0;  // the state before pairs_[0]
  uint32_t end_;         // the state after the batch (or after the skip)
  int next_ = kPairs;    // pairs_[next_] is the next pair
  bool filled_ = false;  // pairs_ holds a batch made from origin_
};

}  // namespace terrain
