// Times the exact odds: one success probability, at the simulator's table and at a live
// one; the full odds at a live table; an exact search over ten units; a 50 x 50 map.
//
// Each figure is the median of many timed repetitions, each repetition averaging a
// batch of calls so that the clock's resolution does not matter.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "odds/exact_base_unit_search.hpp"
#include "odds/exact_odds.hpp"
#include "odds/odds_map.hpp"
#include "odds/table_rules.hpp"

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

  const quintara::TableRules table{20.0, true};
  const double at_table = quintara::exact_success_probability(parameters, table);
  const double one_at_table = median_microseconds(
      [&] { return quintara::exact_success_probability(parameters, table); }, 100, 201);
  std::printf(
      "exact probability (1, 100, 20, 100) at a La Partage table with maximum 20 = %.10f: "
      "median %.2f us per call\n",
      at_table, one_at_table);
  const double full_at_table = median_microseconds(
      [&] { return quintara::exact_odds(parameters, table).expected_final_balance; }, 100, 201);
  std::printf(
      "exact odds with the distribution and end reasons, same table: median %.2f us per call\n",
      full_at_table);

  const std::vector<double> units{0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20};
  const auto choice = quintara::choose_base_unit_exactly(units, 100, 20, 100);
  const double search = median_microseconds(
      [&] { return quintara::choose_base_unit_exactly(units, 100, 20, 100).probability; }, 10, 201);
  std::printf(
      "exact search over %zu units (balance 100, goal 20, loss limit 100): best %g at "
      "%.10f, median %.2f us per search\n",
      units.size(), units[choice.index], choice.probability, search);

  // Units 0.1 to 5 and goals 1 to 50, balance 100, loss limit 100, the same table.
  std::vector<double> map_units;
  std::vector<double> map_goals;
  for (int i = 1; i <= 50; ++i) {
    map_units.push_back(0.1 * i);
    map_goals.push_back(i);
  }
  const double map = median_microseconds(
      [&] {
        return quintara::exact_odds_map(map_units, map_goals, 100, 100, table)
            .back()
            .success_probability;
      },
      1, 21);
  std::printf("exact odds map of 50 units x 50 goals at that table: median %.1f ms per map\n",
              map / 1000.0);
  return 0;
}
