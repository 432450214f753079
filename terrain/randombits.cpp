// The jitter's pairs made in bulk: every pair's two states are independent
// multiply-adds of the run's first state, so the loop vectorises; on x86-64
// machines with AVX2 it runs with eight 32-bit multiplications at a time,
// chosen once at start-up.
#include "randombits.h"

namespace terrain::jitter_detail {

namespace {

[[gnu::always_inline]] inline void MakePairsLoop(uint32_t state, uint8_t* pairs,
                                                 int count) {
  for (int k = 0; k < count; ++k) {
    const uint32_t jx = (kPairSteps.a1[k] * state + kPairSteps.c1[k]) >> 31;
    const uint32_t jy = (kPairSteps.a2[k] * state + kPairSteps.c2[k]) >> 31;
    pairs[k] = static_cast<uint8_t>(jx | jy << 1);
  }
}

void MakePairsPortable(uint32_t state, uint8_t* pairs, int count) {
  MakePairsLoop(state, pairs, count);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2")]] void MakePairsAvx2(uint32_t state, uint8_t* pairs,
                                           int count) {
  MakePairsLoop(state, pairs, count);
}
bool HaveAvx2() {
  static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return have;
}
#endif

}  // namespace

void MakePairs(uint32_t state, uint8_t* pairs, int count) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (HaveAvx2()) return MakePairsAvx2(state, pairs, count);
#endif
  MakePairsPortable(state, pairs, count);
}

}  // namespace terrain::jitter_detail
