// Plans compared at one table: every plan's figures under the same amounts and rules.
//
// Each classic plan is played by its chain (`build_plan_chain`) and solved exactly
// (`solve_chain`) wherever its going-on states stay within `max_states`, which keeps a
// plan's solve to about a second; beyond that its figures are estimated from simulated
// runs and marked so. Quintara's row is the engine's own exact odds at the table, as the
// engine plays it: its level positions stake nothing and ignore zeros, and its run also
// ends with its table.
#pragma once

#include <cstddef>
#include <vector>

#include "compare/classic_plans.hpp"
#include "compare/plan_estimate.hpp"
#include "compare/plan_figures.hpp"
#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"
#include "simulation/wheel/spin_generator.hpp"

namespace quintara {

// The going-on states a plan may have and still be solved exactly: about a second's
// build and solve for the chains that fill in most (Oscar's Grind's, whose series and
// stake make 240,000 states take 1.1 s here; D'Alembert's 370,000 take 0.26 s).
inline constexpr std::size_t kMaxExactStates = 250000;

// How a comparison works out its figures.
struct ComparisonLimits {
  std::size_t max_states = kMaxExactStates;
  EstimateBudget estimate;
};

// The figures of every plan in `plans`, in that order; the estimates draw from streams
// seeded by one draw of `spins`, one stream a plan.
// Throws std::invalid_argument for amounts that a comparison in cents cannot hold.
std::vector<PlanFigures> compare_plans(const RunParameters& parameters, const TableRules& table,
                                       const std::vector<PlanKind>& plans, SpinGenerator& spins,
                                       const ComparisonLimits& limits = {});

// One plan's figures.
PlanFigures plan_figures(PlanKind plan, const RunParameters& parameters, const TableRules& table,
                         SpinGenerator& spins, const ComparisonLimits& limits = {});

}  // namespace quintara
