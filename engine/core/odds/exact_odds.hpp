// The exact odds of one simulated run: the whole distribution of its final balance.
//
// A simulated run is a finite random process: at most 21 booked results, each spin
// independent, and the balance after each booking fixed by the path. Following the mass
// of all runs through (line, column, balance) with the simulator's own rules and
// roundings gives the probability of every final balance, with no sampling noise. Where
// integer cents are exact (the same test the fast simulator uses) the balances are kept
// as cents; elsewhere, including huge and non-finite amounts, as the literal doubles
// that `simulate_literal` computes. Either way the work is bounded by the paths through
// the stake table, whatever the parameters.
#pragma once

#include <vector>

#include "plan/run_parameters.hpp"

namespace quintara {

// One reachable final balance and the probability that a run ends on it.
struct FinalBalance {
  double balance = 0.0;
  double probability = 0.0;
};

// What is known exactly about one run of given parameters.
struct ExactOdds {
  // The probability that the run ends at or above the goal line.
  double success_probability = 0.0;
  // Every reachable final balance once, ascending; a NaN balance, if reachable, last.
  std::vector<FinalBalance> distribution;
  double expected_final_balance = 0.0;
  // Every drawn spin counts, the zeros before the start and the ignored ones included.
  double expected_spins = 0.0;
  // The sum of the stakes placed during the run.
  double expected_staked = 0.0;
};

// The full odds, in cents where they are exact and in literal doubles elsewhere.
ExactOdds exact_odds(const RunParameters& parameters);

// Only the success probability: the same computation without the distribution, fast
// enough to rank many candidate units.
double exact_success_probability(const RunParameters& parameters);

// The reference form in literal doubles for any parameters; `exact_odds` must agree with
// it wherever it takes the cents path.
ExactOdds exact_odds_literal(const RunParameters& parameters);

}  // namespace quintara
