// Timing an operation against its floor in one run. The two are timed in
// alternation, a round of each at a time (which of the two goes first swaps
// from round to round), and the figure is the median of the rounds' ratios:
// a disturbance of the machine lasting a round or two changes a few ratios,
// not the median, and a slow phase of the machine slows both halves of the
// rounds it falls in.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  return values[middle];
}

// Every iteration of the benchmark's loop is one round: `reps` calls of op
// and `reps` of floor, each half timed as a whole (reps 0: as many calls as
// make about 200 microseconds, measured once before the first round).
// Reports per call the median time of the operation (op_ns) and of the floor
// (floor_ns), and the median of the per-round ratios (ratio); the label
// names the floor. op and floor take the call's index within its round.
template <class Op, class Floor>
void Alternate(benchmark::State& state, int reps, Op&& op, Floor&& floor,
               const char* floorName) {
  using Clock = std::chrono::steady_clock;
  if (reps <= 0) {
    const Clock::time_point t0 = Clock::now();
    op(0);
    benchmark::ClobberMemory();
    const double once = std::chrono::duration<double>(Clock::now() - t0).count();
    reps = static_cast<int>(std::clamp(200e-6 / std::max(once, 1e-9), 1.0, 10000.0));
  }
  std::vector<double> opNs, floorNs, ratios;
  bool opFirst = true;
  for (auto _ : state) {
    auto timeOp = [&] {
      const Clock::time_point t0 = Clock::now();
      for (int i = 0; i < reps; ++i) op(i);
      benchmark::ClobberMemory();
      return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    };
    auto timeFloor = [&] {
      const Clock::time_point t0 = Clock::now();
      for (int i = 0; i < reps; ++i) floor(i);
      benchmark::ClobberMemory();
      return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    };
    double o, f;
    if (opFirst) {
      o = timeOp();
      f = timeFloor();
    } else {
      f = timeFloor();
      o = timeOp();
    }
    opFirst = !opFirst;
    opNs.push_back(o / reps);
    floorNs.push_back(f / reps);
    ratios.push_back(o / std::max(f, 1e-3));
  }
  state.counters["op_ns"] = Median(opNs);
  state.counters["floor_ns"] = Median(floorNs);
  state.counters["ratio"] = Median(ratios);
  state.counters["rounds"] = static_cast<double>(ratios.size());
  state.counters["calls_per_round"] = reps;
  state.SetLabel(floorName);
}

}  // namespace bench
