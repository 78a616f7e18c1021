// Times the estimate and the base-unit search in the C++ core alone, on one core, beside
// the forms they replaced: the runs walked one at a time over the cents tables on the
// one-result-per-draw generator, and the literal runs that rounded the opening balance
// once per run. Every form is timed in turn within each round, so a slower spell of the
// machine falls on all of them alike; each figure is a median.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "simulation/base_unit_search.hpp"
#include "simulation/estimate.hpp"
#include "simulation/fast_simulator.hpp"
#include "simulation/interleaved_runs.hpp"
#include "simulation/simulator.hpp"
#include "simulation/spin_generator.hpp"
#include "simulation/split_spin_generator.hpp"
#include "simulation/state_table.hpp"

namespace {

using namespace quintara;
using Clock = std::chrono::steady_clock;

volatile double sink = 0;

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

double median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return values[values.size() / 2];
}

// Runs every piece `per_round` times in each of `rounds` rounds, taking turns.
void time_in_turn(std::vector<Timed>& pieces, int rounds, int per_round) {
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

// Prints each piece's median, and how many times faster it is than the last piece.
void report(const char* title, std::vector<Timed>& pieces, int rounds, int per_round,
            bool against_last = true) {
  time_in_turn(pieces, rounds, per_round);
  std::printf("%s (medians of %d):\n", title, rounds * per_round);
  const double last = median(pieces.back().microseconds);
  for (const Timed& piece : pieces) {
    const double us = median(piece.microseconds);
    std::printf("  %-62s %9.1f us", piece.name.c_str(), us);
    if (piece.items > 0) {
      std::printf("  %6.3f ns each", us * 1000.0 / piece.items);
    }
    if (against_last) {
      std::printf("  %5.1fx", last / us);
    }
    std::printf("\n");
  }
}

// Today's form of the estimate: one run after another over the cents tables, one
// generator word per result.
int count_run_by_run(const RunParameters& parameters, SpinGenerator& spins, int runs) {
  const auto fast = FastSimulator::prepare(parameters);
  int successes = 0;
  for (int i = 0; i < runs; ++i) {
    successes += fast->run(spins).reached_goal ? 1 : 0;
  }
  return successes;
}

// Today's form of the literal path: every run works out its constants again.
int count_literal_run_by_run(const RunParameters& parameters, SpinGenerator& spins, int runs) {
  int successes = 0;
  for (int i = 0; i < runs; ++i) {
    successes += simulate_literal(parameters, spins).reached_goal ? 1 : 0;
  }
  return successes;
}

int count_literal(const RunParameters& parameters, SpinGenerator& spins, int runs) {
  const LiteralSimulator literal(parameters);
  int successes = 0;
  for (int i = 0; i < runs; ++i) {
    successes += literal.run(spins).reached_goal ? 1 : 0;
  }
  return successes;
}

// The estimate with the wheel's kernel chosen: its default form otherwise.
int count_on_kernel(const RunParameters& parameters, SpinGenerator& spins, int runs,
                    SpinKernel kernel) {
  const auto table = StateTable::build(*FastSimulator::prepare(parameters));
  SplitSpinGenerator wheel(spins, kernel);
  return count_interleaved(*table, wheel, runs);
}

}  // namespace

int main() {
  const RunParameters parameters{1, 100, 20, 100};
  const std::vector<double> units{0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20};
  SpinGenerator spins(2026);
  constexpr int kResults = 180736;  // a whole number of the wheel's rounds of 32
  std::printf("wheel kernel by default: %s\n",
              default_spin_kernel() == SpinKernel::avx2 ? "AVX2" : "portable");

  std::vector<Timed> estimate{
      {"state table, 8 runs interleaved, AVX2 wheel",
       [&] { return count_on_kernel(parameters, spins, kRepetitions, SpinKernel::avx2); }},
      {"state table, 8 runs interleaved, portable wheel",
       [&] { return count_on_kernel(parameters, spins, kRepetitions, SpinKernel::portable); }},
      {"today's form: cents tables run by run, one draw per result",
       [&] { return count_run_by_run(parameters, spins, kRepetitions); }},
  };
  report("One estimate (1, 100, 20, 100), 10000 runs", estimate, 5, 41);

  std::vector<Timed> pieces{
      {"cents tables and state table for (1, 100, 20, 100)",
       [&] {
         return static_cast<double>(StateTable::build(*FastSimulator::prepare(parameters))->size());
       }},
      {"180,736 results, AVX2 wheel",
       [&] {
         static std::vector<std::uint8_t> results(kResults);
         SplitSpinGenerator(spins, SpinKernel::avx2).fill(results.data(), results.size());
         return results[7];
       },
       kResults},
      {"180,736 results, portable wheel",
       [&] {
         static std::vector<std::uint8_t> results(kResults);
         SplitSpinGenerator(spins, SpinKernel::portable).fill(results.data(), results.size());
         return results[7];
       },
       kResults},
      {"180,736 results, one draw per result (today's wheel)",
       [&] {
         int sum = 0;
         for (int i = 0; i < kResults; ++i) {
           sum += spins.spin();
         }
         return sum;
       },
       kResults},
  };
  report("Its pieces (an estimate draws about 180,700 results)", pieces, 5, 41, false);

  std::vector<Timed> search{
      {"state tables, default wheel",
       [&] { return choose_base_unit(units, 100, 20, 100, spins).percentage; }},
      {"today's form: cents tables run by run",
       [&] {
         return choose_first_best(
                    units, 100, 20, 100,
                    [&](double unit) {
                      return count_run_by_run({unit, 100, 20, 100}, spins, kRepetitions) / 100.0;
                    })
             .percentage;
       }},
  };
  report("Search over 10 eligible units (0.1 ... 20, balance 100, goal 20, loss limit 100)", search,
         5, 11);

  for (const RunParameters& literal_case :
       {RunParameters{1, 100, 20, 100}, RunParameters{1, 1e13, 20, 100},
        RunParameters{1, 1e300, 20, 100}}) {
    std::vector<Timed> literal{
        {"constants once per estimate",
         [&] { return count_literal(literal_case, spins, kRepetitions); }},
        {"today's form: constants once per run",
         [&] { return count_literal_run_by_run(literal_case, spins, kRepetitions); }},
    };
    char title[120];
    std::snprintf(title, sizeof title, "Literal path, 10000 runs of (%g, %g, %g, %g)",
                  literal_case.base_unit, literal_case.initial_balance, literal_case.goal,
                  literal_case.max_loss);
    report(title, literal, 3, literal_case.initial_balance > 1e100 ? 3 : 11);
  }
  return 0;
}
