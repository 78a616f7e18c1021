// Pieces of work timed in turn on one core, and their medians, as the benchmarks print
// them. Every piece is timed in turn within each round, so a slower spell of the machine
// falls on all of them alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quintara::bench {

using Clock = std::chrono::steady_clock;

// Where a piece's answer goes, so that the compiler keeps its work.
inline volatile double sink = 0;

// One timed piece of work, and its timings in microseconds; `items` > 0 also reports
// the time per item, in nanoseconds.
struct Timed {
  Timed(std::string piece_name, std::function<double()> piece_work, int piece_items = 0)
      : name(std::move(piece_name)), work(std::move(piece_work)), items(piece_items) {}

  std::string name;
  std::function<double()> work;
  int items;
  std::vector<double> microseconds;
};

inline double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Runs every piece `per_round` times in each of `rounds` rounds, taking turns.
inline void time_in_turn(std::vector<Timed>& pieces, int rounds, int per_round) {
  for (int round = 0; round < rounds; ++round) {
    for (Timed& piece : pieces) {
      for (int i = 0; i < per_round; ++i) {
        const auto start = Clock::now();
        sink = piece.work();
        piece.microseconds.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    }
  }
}

// Times the pieces in turn and prints each one's median with `decimals` decimals, and how
// many times the last piece's it is.
inline void report(const char* title, std::vector<Timed>& pieces, int rounds, int per_round,
                   bool against_last = true, int decimals = 1) {
  time_in_turn(pieces, rounds, per_round);
  std::printf("%s (medians of %d):\n", title, rounds * per_round);
  const double last = median(pieces.back().microseconds);
  for (const Timed& piece : pieces) {
    const double us = median(piece.microseconds);
    std::printf("  %-66s %9.*f us", piece.name.c_str(), decimals, us);
    if (piece.items > 0) {
      std::printf("  %6.3f ns each", us * 1000.0 / piece.items);
    }
    if (against_last) {
      std::printf("  %5.2fx", us / last);
    }
    std::printf("\n");
  }
}

}  // namespace quintara::bench
