// The success-probability estimate: the share of 10000 simulated runs that reach the goal.
#pragma once

#include "plan/run_parameters.hpp"
#include "simulation/runs/interleaved_runs.hpp"
#include "simulation/wheel/spin_generator.hpp"

namespace quintara {

inline constexpr int kRepetitions = 10000;

// Counts the runs out of `repetitions` that reach the goal, drawing from `spins` (the
// same seed gives the same count). The runs walk counting rows several at a time on a
// split generator seeded from `spins`: rows built from the cents tables where integer
// cents are exact, in the literal arithmetic elsewhere. Where the rows would be too many
// to pay they walk the cents tables, or play literal runs, one at a time.
// `progress` hears how many runs have started every kProgressInterval runs or so.
int count_successes(const RunParameters& parameters, SpinGenerator& spins,
                    int repetitions = kRepetitions, const RunProgress& progress = {});

// The percentage of successful runs, two-decimal rounded, on a child of the process stream.
double estimate_percentage(const RunParameters& parameters);

// The same on a given generator (tests and benchmarks fix its seed).
double estimate_percentage(const RunParameters& parameters, SpinGenerator& spins);

}  // namespace quintara
