/*
 * Picks a way to work out each plan's figures and gathers the rows. The amounts are checked first;
 * then Quintara goes to its own odds, and another plan to its chain, which is solved if the
 * builder returns one and replaced by simulated runs if it returns nothing. An exception for one
 * plan leaves the comparison with no rows at all.
 */
#include "compare/plan_comparison.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "compare/chain_solve.hpp"
#include "compare/plan_chain.hpp"
#include "odds/exact_odds.hpp"
#include "plan/rounding.hpp"

namespace quintara {

namespace {

// Runs and interval keep their defaults, since nothing here is sampled.
PlanFigures quintara_figures(const RunParameters& parameters, const TableRules& table) {
  const ExactOdds odds = exact_odds(parameters, table);
  PlanFigures figures;
  figures.plan = PlanKind::quintara;
  figures.source = FigureSource::exact;
  figures.success_probability = odds.success_probability;
  figures.expected_final_balance = odds.expected_final_balance;
  figures.expected_spins = odds.expected_played_spins;
  figures.expected_staked = odds.expected_staked;
  figures.end_reasons = odds.end_reasons;
  figures.distribution = odds.distribution;
  return figures;
}

}  // namespace

PlanFigures plan_figures(PlanKind plan, const RunParameters& parameters, const TableRules& table,
                         SpinGenerator& spins, const ComparisonLimits& limits) {
  // Tested ahead of the choice of plan, so that Quintara's row is refused for the same amounts as
  // the others.
  if (!compare_cents_are_exact(parameters)) {
    throw std::invalid_argument("the amounts are too large for a comparison in whole cents");
  }
  // Written as a negated test so that a NaN is refused too.
  if (!(round_cents(parameters.base_unit) > 0.0)) {
    throw std::invalid_argument("one base unit rounds to no stake, so no run would ever end");
  }
  if (plan == PlanKind::quintara) {
    return quintara_figures(parameters, table);
  }
  const ClassicPlan rules(plan);
  if (const std::optional<PlanChain> chain =
          build_plan_chain(rules, parameters, table, limits.max_states)) {
    return solve_chain(*chain, plan, parameters);
  }
  PlanFigures estimate = estimate_plan(rules, parameters, table, spins, limits.estimate);
  // A lower bound, not a count: the builder gave up at this point, so with a limit of 250000 the
  // row says 250001.
  estimate.states = limits.max_states + 1;
  return estimate;
}

std::vector<PlanFigures> compare_plans(const RunParameters& parameters, const TableRules& table,
                                       const std::vector<PlanKind>& plans, SpinGenerator& spins,
                                       const ComparisonLimits& limits) {
  // Each plan draws from a stream of its own, seeded from one draw and the plan, so that
  // a plan's estimate is the same whichever plans are compared with it.
  const std::uint64_t seed = spins.next();
  std::vector<PlanFigures> rows;
  rows.reserve(plans.size());
  for (PlanKind plan : plans) {
    // Adding 1 keeps a plan numbered 0 from getting the bare seed, and the odd multiplier keeps
    // the seeds of different plans apart. A plan listed twice gets the same seed and so the same
    // row.
    SpinGenerator own(seed ^ (0x9e3779b97f4a7c15ull * (static_cast<std::uint64_t>(plan) + 1)));
    rows.push_back(plan_figures(plan, parameters, table, own, limits));
  }
  return rows;
}

}  // namespace quintara
