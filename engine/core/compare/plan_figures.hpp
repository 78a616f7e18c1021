// What a comparison tells of one plan at one table: the same figures for every plan,
// worked out exactly or, where a plan's states are too many, estimated from runs.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "compare/classic_plans.hpp"
#include "odds/exact_odds.hpp"

namespace quintara {

// How the figures of a plan were found.
enum class FigureSource {
  exact,      // from every state of the run, with no sampling noise
  estimated,  // from simulated runs: the plan's states were too many to solve
  none,       // neither: too many states, and runs too long to simulate
};

// One plan's figures at one table and one set of amounts.
struct PlanFigures {
  PlanKind plan = PlanKind::flat;
  FigureSource source = FigureSource::exact;
  // The going-on states that the exact figures of a classic plan come from; for an
  // estimate, more than the bound the chain was given. Quintara's exact odds follow its
  // positions instead, and leave it 0.
  std::size_t states = 0;
  // The simulated runs behind an estimate, and the 95 % interval of its probability.
  std::size_t runs = 0;
  std::optional<std::pair<double, double>> interval_95;
  double success_probability = 0.0;
  double expected_final_balance = 0.0;
  double expected_spins = 0.0;
  double expected_staked = 0.0;
  EndReasons end_reasons;
  // Every final balance once, ascending, with its probability (its share of the runs,
  // for an estimate).
  std::vector<FinalBalance> distribution;
};

}  // namespace quintara
