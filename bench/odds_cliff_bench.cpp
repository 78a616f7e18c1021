// Looks for cliffs in the exact odds: every parameter set of a grid that includes
// fractional, tiny and huge amounts, timed against the reference set (1, 100, 20, 100)
// at the same table, at the simulator's table, at a maximum, at La Partage and at both;
// then the 50 x 50 map at ordinary, fractional and huge balances against the one at 100.
//
// Each set of the grid is timed as the median of a few calls, and the worst one again as
// the reference is; the worst sets found so far are then timed on their own at every
// table, so that the figures they are quoted with are printed on every run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "odds/exact_odds.hpp"
#include "odds/odds_map.hpp"
#include "odds/table_rules.hpp"

namespace {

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

struct NamedTable {
  const char* name;
  quintara::TableRules rules;
};

const NamedTable kTables[] = {
    {"the simulator's table", {}},          {"maximum 8", {8.0, false}},
    {"La Partage", {std::nullopt, true}},   {"La Partage, maximum 20", {20.0, true}},
    {"La Partage, maximum 8", {8.0, true}},
};

// The parameter sets: every unit with every balance, goal and loss limit.
std::vector<quintara::RunParameters> grid() {
  const double units[] = {0.01, 0.1, 0.33, 1, 2.5, 7};
  const double balances[] = {0.5, 10.005, 100, 1e4, 1e7, 1e10, 1e13, 1e15, 1e300};
  const double goals[] = {0.37, 5, 20, 300, 1e4, 1e300};
  const double losses[] = {5, 100, 1e3, 1e5, 1e300};
  std::vector<quintara::RunParameters> sets;
  for (double unit : units) {
    for (double balance : balances) {
      for (double goal : goals) {
        for (double loss : losses) {
          sets.push_back({unit, balance, goal, loss});
        }
      }
    }
  }
  return sets;
}

template <class Odds>
void worst_over_grid(const char* what, Odds&& odds) {
  const quintara::RunParameters reference{1, 100, 20, 100};
  const std::vector<quintara::RunParameters> sets = grid();
  std::printf("%s over %zu sets a table, against (1, 100, 20, 100) at the same table:\n", what,
              sets.size());
  for (const NamedTable& table : kTables) {
    const double base = median_microseconds([&] { return odds(reference, table.rules); }, 20, 11);
    double worst = 0.0;
    quintara::RunParameters worst_set = reference;
    for (const quintara::RunParameters& set : sets) {
      const double us = median_microseconds([&] { return odds(set, table.rules); }, 1, 3);
      if (us > worst) {
        worst = us;
        worst_set = set;
      }
    }
    // The worst set again, timed as the reference is.
    worst = median_microseconds([&] { return odds(worst_set, table.rules); }, 5, 11);
    std::printf("  %-24s reference %8.2f us; worst (%g, %g, %g, %g) %9.2f us, %5.2fx\n", table.name,
                base, worst_set.base_unit, worst_set.initial_balance, worst_set.goal,
                worst_set.max_loss, worst, worst / base);
  }
}

// The worst sets found: beyond exact cents, where the literal roundings drift (1e15; with
// a loss limit of 1e5 the worst of the full odds at La Partage); at 1e13, where the
// literal flow took them before the cents flow reached 2^50 cents; a goal out of reach in
// cents; and a fine unit with a near goal in cents, whose runs end on many balances at
// ordinary amounts too.
const quintara::RunParameters kWorstFound[] = {
    {7, 1e15, 300, 1000},  {7, 1e15, 300, 1e5},    {1, 1e15, 20, 100},   {1, 1e15, 300, 1e300},
    {2.5, 1e15, 300, 100}, {0.33, 1e13, 20, 1000}, {0.33, 1e13, 5, 100}, {0.33, 100, 300, 1000},
    {0.33, 100, 5, 100},   {0.33, 0.5, 5, 5},
};

}  // namespace

int main() {
  worst_over_grid("exact success probability", [](const auto& set, const auto& table) {
    return quintara::exact_success_probability(set, table);
  });
  worst_over_grid("exact odds with the distribution", [](const auto& set, const auto& table) {
    return quintara::exact_odds(set, table).expected_final_balance;
  });
  std::printf(
      "the worst sets found, success probability against (1, 100, 20, 100) at the same table, "
      "and the balances the success probability alone follows; the simulator's, maximum 8, La "
      "Partage, with maximum 20, with maximum 8:\n");
  const quintara::RunParameters reference_set{1, 100, 20, 100};
  for (const quintara::RunParameters& set : kWorstFound) {
    std::printf("  (%g, %g, %g, %g):", set.base_unit, set.initial_balance, set.goal, set.max_loss);
    for (const NamedTable& table : kTables) {
      const auto odds = [&](const quintara::RunParameters& run) {
        return median_microseconds(
            [&] { return quintara::exact_success_probability(run, table.rules); }, 5, 11);
      };
      const auto followed = [&](const quintara::RunParameters& run) {
        return quintara::exact_success_odds(run, table.rules).balances_followed;
      };
      std::printf(" %.2fx (%lld / %lld)", odds(set) / odds(reference_set), followed(set),
                  followed(reference_set));
    }
    std::printf("\n");
  }

  std::vector<double> units;
  std::vector<double> goals;
  for (int i = 1; i <= 50; ++i) {
    units.push_back(0.1 * i);
    goals.push_back(i);
  }
  const quintara::TableRules table{20.0, true};
  const auto map_at = [&](double balance, double loss) {
    return median_microseconds(
               [&] {
                 return quintara::exact_odds_map(units, goals, balance, loss, table)
                     .back()
                     .success_probability;
               },
               1, 5) /
           1000.0;
  };
  const double reference = map_at(100, 100);
  std::printf(
      "50 x 50 map (units 0.1 ... 5, goals 1 ... 50) at La Partage with maximum 20, against "
      "balance 100 and loss limit 100 (%.1f ms):\n",
      reference);
  double worst = 0.0;
  for (double balance : {100.005, 1e4, 1e7, 1e10, 1e13, 1e15, 1e300}) {
    for (double loss : {100.0, 1e4, 1e300}) {
      const double ms = map_at(balance, loss);
      worst = std::max(worst, ms / reference);
      std::printf("  balance %-8g loss limit %-8g %9.1f ms  %5.2fx\n", balance, loss, ms,
                  ms / reference);
    }
  }
  std::printf("  worst map against the reference: %.2fx\n", worst);
  return 0;
}
