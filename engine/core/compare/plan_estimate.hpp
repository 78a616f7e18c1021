// Figures of a classic plan from simulated runs, for where its chain is too big to solve.
//
// The runs follow the chain's own rules in whole cents, one after another from one
// generator, so the estimate counts exactly the runs it starts: it starts no new run once
// the spins it may draw are spent, and gives no figures at all if one run alone spends
// them (a run that long says nothing of the others).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "compare/classic_plans.hpp"
#include "compare/plan_figures.hpp"
#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"
#include "simulation/wheel/spin_generator.hpp"

namespace quintara {

// How much an estimate may simulate.
struct EstimateBudget {
  std::size_t runs = 100000;
  std::uint64_t spins = 20000000;
};

// The Wilson score interval at 95 % of `successes` out of `runs`.
std::pair<double, double> wilson_interval_95(std::size_t successes, std::size_t runs) noexcept;

// The estimated figures of `plan`; `source` is `none` where no run ended within the budget.
PlanFigures estimate_plan(const ClassicPlan& plan, const RunParameters& parameters,
                          const TableRules& table, SpinGenerator& spins,
                          const EstimateBudget& budget = {});

}  // namespace quintara
