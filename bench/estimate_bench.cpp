// Times the estimate and the base-unit search in the C++ core alone, on one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "simulation/base_unit_search.hpp"
#include "simulation/estimate.hpp"
#include "simulation/simulator.hpp"
#include "simulation/spin_generator.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The median of `repetitions` timings of `work`, in microseconds.
template <class Work>
double median_microseconds(int repetitions, Work&& work) {
  std::vector<double> timings;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = Clock::now();
    work();
    timings.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(timings.begin(), timings.begin() + repetitions / 2, timings.end());
  return timings[static_cast<std::size_t>(repetitions / 2)];
}

}  // namespace

int main() {
  using namespace quintara;
  const RunParameters parameters{1, 100, 20, 100};
  SpinGenerator spins(2026);
  volatile double sink = 0;

  const double fast =
      median_microseconds(201, [&] { sink = estimate_percentage(parameters, spins); });
  const double literal = median_microseconds(51, [&] {
    int successes = 0;
    for (int i = 0; i < kRepetitions; ++i) {
      successes += simulate_literal(parameters, spins).reached_goal ? 1 : 0;
    }
    sink = successes;
  });
  const std::vector<double> units{0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20};
  const double search = median_microseconds(
      51, [&] { sink = choose_base_unit(units, 100, 20, 100, spins).percentage; });

  std::printf("estimate (1, 100, 20, 100), 10000 runs, fast path:    %8.1f us (median)\n", fast);
  std::printf("estimate (1, 100, 20, 100), 10000 runs, literal path: %8.1f us (median)\n", literal);
  std::printf("search over 10 eligible units:                        %8.1f us (median)\n", search);
  return 0;
}
