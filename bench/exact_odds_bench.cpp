// Times the exact odds: one success probability, and an exact search over ten units.
//
// Each figure is the median of many timed repetitions, each repetition averaging a
// batch of calls so that the clock's resolution does not matter.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "odds/exact_base_unit_search.hpp"
#include "odds/exact_odds.hpp"

namespace {

// Keeps the compiler from dropping a result it can see is unused.
volatile double sink = 0.0;

template <class Work>
double median_microseconds(Work&& work, int batch, int repetitions) {
  std::vector<double> samples;
  for (int r = 0; r < repetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) {
      sink = sink + work();
    }
    const auto stop = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(stop - start).count() / batch);
  }
  std::nth_element(samples.begin(), samples.begin() + repetitions / 2, samples.end());
  return samples[static_cast<std::size_t>(repetitions / 2)];
}

}  // namespace

int main() {
  const quintara::RunParameters parameters{1, 100, 20, 100};
  const double probability = quintara::exact_success_probability(parameters);
  const double one = median_microseconds(
      [&] { return quintara::exact_success_probability(parameters); }, 100, 201);
  std::printf("exact probability (1, 100, 20, 100) = %.10f: median %.2f us per call\n", probability,
              one);

  const std::vector<double> units{0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20};
  const auto choice = quintara::choose_base_unit_exactly(units, 100, 20, 100);
  const double search = median_microseconds(
      [&] { return quintara::choose_base_unit_exactly(units, 100, 20, 100).probability; }, 10, 201);
  std::printf(
      "exact search over %zu units (balance 100, goal 20, loss limit 100): best %g at "
      "%.10f, median %.2f us per search\n",
      units.size(), units[choice.index], choice.probability, search);
  return 0;
}
