// The run of a classic plan as a Markov chain: every reachable (plan memory, balance in
// cents) once, and where each spin's three results take it.
//
// The chain starts at the plan's first memory and the opening balance and follows the
// run's loop test from there: a state whose stake the run places goes on to the states
// after a win, a loss on a colour and a zero (at a La Partage table half of the stake
// comes back on a zero, so that result lands apart); a state whose test fails ends the
// run there, for the first clause that fails. Plans that go back to earlier memories,
// and balances that rise and fall, make the chain cyclic, so its figures come from a
// linear solve (`solve_chain`), not from a sweep forwards. The builder stops once the
// states that go on pass a bound, so that a plan with too many of them is told apart
// before the memory and the solve are spent on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "compare/classic_plans.hpp"
#include "odds/odds_tally.hpp"
#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"

namespace quintara {

// The states of one plan's run; a successor is a going-on state's index, or an ending's
// index `e` stored as ~e.
struct PlanChain {
  // Where the run begins: a going-on state, or at once an ending (~e).
  std::int32_t start = 0;
  // For each going-on state: its stake and where a win, a loss and a zero lead.
  std::vector<double> stakes;
  std::vector<std::array<std::int32_t, 3>> successors;
  // For each ending: its balance in cents and why the run ends there.
  std::vector<std::int64_t> ending_cents;
  std::vector<EndReason> ending_reasons;
};

// Whether every balance and stake of a run stays on whole cents that a double holds
// exactly, which the chain and the estimate both keep: amounts up to about 1e10.
bool compare_cents_are_exact(const RunParameters& parameters) noexcept;

// The chain of `plan` at `table`, or nothing once more than `max_states` states go on.
// Throws std::invalid_argument where cents are not exact or one base unit rounds to no
// stake (a run that never ends).
std::optional<PlanChain> build_plan_chain(const ClassicPlan& plan, const RunParameters& parameters,
                                          const TableRules& table, std::size_t max_states);

}  // namespace quintara
