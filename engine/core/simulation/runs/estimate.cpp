/*
 * Estimates the chance of reaching the goal by counting successful runs. The count takes the first
 * form the parameters allow: interleaved runs over a counting table, then single runs on the fast
 * simulator, then literal runs. The percentage functions add the generator and the rounding.
 */
#include "simulation/runs/estimate.hpp"

#include "plan/rounding.hpp"
#include "simulation/play/fast_simulator.hpp"
#include "simulation/play/simulator.hpp"
#include "simulation/runs/interleaved_runs.hpp"
#include "simulation/tables/counting_table.hpp"
#include "simulation/wheel/spin_stream.hpp"
#include "simulation/wheel/split_spin_generator.hpp"

namespace quintara {

namespace {

// Plays `repetitions` runs one at a time with `play`, reporting as the interleaved count does.
template <class Play>
int count_one_by_one(int repetitions, const RunProgress& progress, Play&& play) {
  int successes = 0;
  for (int i = 0; i < repetitions; ++i) {
    // Here i runs have already finished; the default 10000 repetitions stay below the interval of
    // 65536 and report nothing.
    if (progress && i > 0 && i % kProgressInterval == 0) {
      progress(i);
    }
    successes += play().reached_goal ? 1 : 0;
  }
  return successes;
}

}  // namespace

int count_successes(const RunParameters& parameters, SpinGenerator& spins, int repetitions,
                    const RunProgress& progress) {
  const auto fast = FastSimulator::prepare(parameters);
  // Either builder may yield no table, and control then falls through to single runs.
  if (const auto table =
          fast ? CountingTable::build(*fast) : CountingTable::build_literal(parameters)) {
    SplitSpinGenerator wheel(spins);
    return count_interleaved(*table, wheel, repetitions, progress);
  }
  if (fast) {
    return count_one_by_one(repetitions, progress, [&] { return fast->run(spins); });
  }
  const LiteralSimulator literal(parameters);
  return count_one_by_one(repetitions, progress, [&] { return literal.run(spins); });
}

double estimate_percentage(const RunParameters& parameters, SpinGenerator& spins) {
  const int successes = count_successes(parameters, spins, kRepetitions);
  // One success in 10000 is worth 0.01, so 1234 successes give 12.34.
  return round_cents(successes * 100.0 / kRepetitions);
}

double estimate_percentage(const RunParameters& parameters) {
  SpinGenerator spins = SpinStream::process().split();
  return estimate_percentage(parameters, spins);
}

}  // namespace quintara
