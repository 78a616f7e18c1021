// The exact odds of one run: the whole distribution of its final balance.
//
// A run is a finite random process: at most 21 booked results, each spin independent,
// and the balance after each booking fixed by the path. Following the mass of all runs
// through (line, column, balance) with the plan's own rules and roundings gives the
// probability of every final balance, with no sampling noise. By default the rules are
// the simulator's; given a table's rules they are the live run's at that table, one
// stake per spin: the loop also stops before a stake above the table's maximum, a zero
// at a La Partage table gives half of its stake back, and a table that takes only covered
// stakes ends the run before a stake above the balance. Where
// integer cents are exact (the same test the fast simulator uses) the balances are kept
// as cents; elsewhere, including huge and non-finite amounts, as the literal doubles
// that `simulate_literal` computes. Either way the work is bounded by the paths through
// the stake table, whatever the parameters.
#pragma once

#include <vector>

#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"

namespace quintara {

// One reachable final balance and the probability that a run ends on it.
struct FinalBalance {
  double balance = 0.0;
  double probability = 0.0;
};

// How likely a run is to end each way, in the order the live run's loop tests them.
struct EndReasons {
  double goal = 0.0;        // the balance at or above the goal line
  double loss_limit = 0.0;  // the balance below the continuation floor
  double table_max = 0.0;   // the next stake, rounded to cents, above the table's maximum
  double plan_end = 0.0;    // one side booked eleven results
  double uncovered = 0.0;   // the next stake above the balance, at a table that refuses it
};

// How likely each outcome text of the live run's close is.
struct OutcomeTexts {
  double won = 0.0;          // the final balance above the opening one as passed
  double lost = 0.0;         // below it
  double tied = 0.0;         // equal to it
  double table_limit = 0.0;  // equal to it, with the final stake above the table's maximum
};

// What is known exactly about one run of given parameters.
struct ExactOdds {
  // The probability that the run ends at or above the goal line.
  double success_probability = 0.0;
  // Every reachable final balance once, ascending; a NaN balance, if reachable, last.
  std::vector<FinalBalance> distribution;
  double expected_final_balance = 0.0;
  // Every result the run reads counts: the zeros before the start (drawn by the
  // simulator, read from the table's history by the live run) and the ignored ones.
  double expected_spins = 0.0;
  // The spins after the start only: the spins a run bets on or watches, which the live
  // run books and its spin log numbers. This is the figure the tools call spins.
  double expected_played_spins = 0.0;
  // The sum of the stakes placed during the run.
  double expected_staked = 0.0;
  EndReasons end_reasons;
  OutcomeTexts outcomes;
  // How many balances the computation followed, each at one position: what its time
  // grows with.
  long long balances_followed = 0;
};

// The full odds, in cents where they are exact and in literal doubles elsewhere.
ExactOdds exact_odds(const RunParameters& parameters, const TableRules& table = {});

// The same without the distribution and the outcome texts (left empty and at zero): the
// success probability, the end reasons, the expected spins, stakes and final balance,
// following as one mass the runs of a position that can meet neither the goal line nor
// a floor again. The expected final balance is summed in another order than from the
// distribution, so it may differ from `exact_odds`' in its last bits.
ExactOdds exact_odds_summary(const RunParameters& parameters, const TableRules& table = {});

// Only the success probability, following only the runs that can still reach the goal
// line: fast enough to rank many candidate units.
double exact_success_probability(const RunParameters& parameters, const TableRules& table = {});

// The same computation's whole result, for what it took: the success probability and the
// balances followed are those above; its other sums cover only the runs it followed.
ExactOdds exact_success_odds(const RunParameters& parameters, const TableRules& table = {});

// The reference forms in literal doubles for any parameters; the functions above must
// agree with them wherever they take the cents path.
ExactOdds exact_odds_literal(const RunParameters& parameters, const TableRules& table = {});
ExactOdds exact_odds_literal_summary(const RunParameters& parameters, const TableRules& table = {});
double exact_success_probability_literal(const RunParameters& parameters,
                                         const TableRules& table = {});

}  // namespace quintara
