// One simulated run of the plan on random spins, in literal double arithmetic.
//
// This is the reference form of a run: every stake and balance is rounded exactly as
// the rules state, in the order they state. The cents walks of the estimate must agree
// with it draw for draw, and take over only where they provably do; it stays the path
// for amounts beyond exact cents.
#pragma once

#include "plan/plan.hpp"
#include "plan/rounding.hpp"
#include "plan/run_parameters.hpp"
#include "plan/stake.hpp"

namespace quintara {

// How a simulated run ended.
struct RunOutcome {
  bool reached_goal = false;
  double final_balance = 0.0;
};

// Literal runs of one parameter set. The opening balance and the goal line are the same
// for every run, and rounding a huge opening balance goes through decimal text, so an
// estimate works them out once here instead of once per run.
class LiteralSimulator {
 public:
  explicit LiteralSimulator(const RunParameters& parameters)
      : parameters_(parameters),
        opening_balance_(round_opening_balance(parameters.initial_balance)),
        goal_line_(parameters.goal_line()) {}

  // Plays one run, drawing results from `spins` (anything with `int spin()` giving 0..36).
  template <class Spins>
  RunOutcome run(Spins& spins) const {
    Plan plan;
    while (!plan.start(spins.spin())) {
    }
    double balance = opening_balance_;
    double bet_amount = stake_for(plan, parameters_.base_unit);

    while (balance < goal_line_ && balance >= parameters_.continuation_floor(bet_amount)) {
      plan.choose_colour();
      balance = round_cents(balance - bet_amount);
      const Booking booking = plan.book(spins.spin());
      if (booking == Booking::ignored) {
        continue;
      }
      if (booking == Booking::win) {
        balance = round_cents(balance + 2 * bet_amount);
      }
      if (plan.exhausted()) {
        break;
      }
      bet_amount = stake_for(plan, parameters_.base_unit);
    }
    return {balance >= goal_line_, balance};
  }

 private:
  RunParameters parameters_;
  double opening_balance_;
  double goal_line_;
};

// Plays one run of `parameters`.
template <class Spins>
RunOutcome simulate_literal(const RunParameters& parameters, Spins& spins) {
  return LiteralSimulator(parameters).run(spins);
}

}  // namespace quintara
