// One simulated run of the plan on random spins, in literal double arithmetic.
//
// This is the reference form of a run: every stake and balance is rounded exactly as
// the rules state, in the order they state. The fast simulator must agree with it
// draw for draw, and takes over only where it provably does.
#pragma once

#include "plan/plan.hpp"
#include "plan/rounding.hpp"
#include "plan/run_parameters.hpp"

namespace quintara {

// How a simulated run ended.
struct RunOutcome {
  bool reached_goal = false;
  double final_balance = 0.0;
};

inline double stake_for(const Plan& plan, double base_unit) noexcept {
  return round_cents(plan.units() * base_unit);
}

// Plays one run, drawing results from `spins` (anything with `int spin()` giving 0..36).
template <class Spins>
RunOutcome simulate_literal(const RunParameters& parameters, Spins& spins) {
  Plan plan;
  while (!plan.start(spins.spin())) {
  }
  double balance = round_opening_balance(parameters.initial_balance);
  double bet_amount = stake_for(plan, parameters.base_unit);
  const double goal_line = parameters.goal_line();

  while (balance < goal_line && balance >= parameters.continuation_floor(bet_amount)) {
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
    bet_amount = stake_for(plan, parameters.base_unit);
  }
  return {balance >= goal_line, balance};
}

}  // namespace quintara
