/*
 * Estimates the percentage of runs that reach the goal by playing many and counting successes,
 * through the first of three simulation methods that the parameters permit.
 */
#include "simulation/estimate.hpp"

#include "plan/rounding.hpp"
#include "simulation/fast_simulator.hpp"
#include "simulation/interleaved_runs.hpp"
#include "simulation/simulator.hpp"
#include "simulation/spin_stream.hpp"
#include "simulation/split_spin_generator.hpp"
#include "simulation/state_table.hpp"

namespace quintara {

// Zero or negative repetitions give 0 on every path.
int count_successes(const RunParameters& parameters, SpinGenerator& spins, int repetitions) {
  int successes = 0;
  if (const auto fast = FastSimulator::prepare(parameters)) {
    if (const auto table = StateTable::build(*fast)) {
      SplitSpinGenerator wheel(spins);
      return count_interleaved(*table, wheel, repetitions);
    }
    for (int i = 0; i < repetitions; ++i) {
      successes += fast->run(spins).reached_goal ? 1 : 0;
    }
  } else {
    // Amounts that integer cents cannot hold exactly, such as a NaN goal, are played in doubles.
    const LiteralSimulator literal(parameters);
    for (int i = 0; i < repetitions; ++i) {
      successes += literal.run(spins).reached_goal ? 1 : 0;
    }
  }
  return successes;
}

double estimate_percentage(const RunParameters& parameters, SpinGenerator& spins) {
  const int successes = count_successes(parameters, spins, kRepetitions);
  // The 100.0 keeps the division in doubles: one success in three gives 33.33, not 33.
  return round_cents(successes * 100.0 / kRepetitions);
}

double estimate_percentage(const RunParameters& parameters) {
  // Named because the overload's non-const reference cannot bind to a temporary.
  SpinGenerator spins = SpinStream::process().split();
  return estimate_percentage(parameters, spins);
}

}  // namespace quintara
