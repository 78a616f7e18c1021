/*
 * Plays a plan run after run and turns the tallies into averages. Each pass of the inner loop
 * takes the stake from the plan's memory, tests whether the run goes on, then spins and moves
 * balance and memory together. The balance is held in integer cents and becomes a double only for
 * the tests and the results. A run's own totals join the overall ones once it has ended.
 */
#include "compare/plan_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "odds/odds_tally.hpp"
#include "plan/plan.hpp"
#include "plan/rounding.hpp"

namespace quintara {

namespace {

// The normal quantile that leaves 2.5 % in each tail.
constexpr double kZ95 = 1.959963984540054;

// Rounds before the cast, which alone would cut down: 0.29 * 100.0 is just under 29 as a double
// and would become 28.
std::int64_t to_cents(double amount) noexcept {
  return static_cast<std::int64_t>(std::nearbyint(amount * 100.0));
}

}  // namespace

std::pair<double, double> wilson_interval_95(std::size_t successes, std::size_t runs) noexcept {
  // No runs tell nothing, so the interval is the whole range, and the division below is avoided.
  if (runs == 0) {
    return {0.0, 1.0};
  }
  const double n = static_cast<double>(runs);
  const double share = static_cast<double>(successes) / n;
  const double z2 = kZ95 * kZ95;
  const double scale = 1.0 + z2 / n;
  // The centre is pulled from the plain share towards one half, more so for few runs. For 0
  // successes in 100 runs, centre and half width are both about 0.0185, so the interval is 0 to
  // about 0.037 rather than a single point.
  const double centre = (share + z2 / (2.0 * n)) / scale;
  const double half = kZ95 * std::sqrt(share * (1.0 - share) / n + z2 / (4.0 * n * n)) / scale;
  // Clamped because rounding can carry an end slightly past 0 or 1.
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

PlanFigures estimate_plan(const ClassicPlan& plan, const RunParameters& parameters,
                          const TableRules& table, SpinGenerator& spins,
                          const EstimateBudget& budget) {
  PlanFigures figures;
  figures.plan = plan.kind();
  figures.source = FigureSource::estimated;
  const std::int64_t opening = to_cents(round_opening_balance(parameters.initial_balance));
  const double goal_line = parameters.goal_line();
  std::map<std::int64_t, std::size_t> finals;
  std::size_t successes = 0;
  std::uint64_t spun = 0;
  std::uint64_t counted_spins = 0;
  double staked = 0.0;
  std::size_t runs = 0;
  const PlanMemory start = plan.start();
  PlanMemory memory;
  while (runs < budget.runs && spun < budget.spins) {
    // Assigned, not made anew, so that the line of a run keeps the room of the last.
    memory = start;
    std::int64_t cents = opening;
    EndReason reason = EndReason::goal;
    // Kept apart from the totals so that a run cut short can be dropped without undoing anything.
    std::uint64_t run_spins = 0;
    double run_staked = 0.0;
    bool cut = false;
    for (;;) {
      // Worked out before the loop test, because the floor depends on the stake about to be
      // placed.
      const double stake =
          round_cents(static_cast<double>(plan.units(memory)) * parameters.base_unit);
      const double balance = static_cast<double>(cents) / 100.0;
      const double floor = parameters.continuation_floor(stake);
      if (!(balance < goal_line && balance >= floor && table.takes(stake))) {
        reason = stopping_clause(balance, goal_line, floor);
        break;
      }
      // Asked only after the loop test, so a run that ends on the very last spin allowed still
      // counts.
      if (spun == budget.spins) {
        cut = true;
        break;
      }
      ++spun;
      ++run_spins;
      run_staked += stake;
      const std::int64_t stake_cents = to_cents(stake);
      const int result = spins.spin();
      // Red wins: which colour a plan covers does not change its chances.
      if (colour_of(result) == Colour::red) {
        cents += stake_cents;
        plan.win(memory);
      } else {
        cents -= stake_cents;
        // Half comes back after the full loss: a stake of 5.00 takes 500 cents and returns 250.
        // The plan's memory still books a loss.
        if (result == 0 && table.la_partage) {
          cents += to_cents(0.5 * stake);
        }
        plan.lose(memory);
      }
    }
    if (cut) {
      // The spins ran out in the middle of this run, which is not counted.
      if (runs == 0) {
        // Returns before the averages, which would divide by zero runs.
        figures.source = FigureSource::none;
        return figures;
      }
      break;
    }
    counted_spins += run_spins;
    staked += run_staked;
    ++runs;
    ++finals[cents];
    switch (reason) {
      case EndReason::goal:
        figures.end_reasons.goal += 1.0;
        break;
      case EndReason::loss_limit:
        figures.end_reasons.loss_limit += 1.0;
        break;
      case EndReason::table_max:
        figures.end_reasons.table_max += 1.0;
        break;
      case EndReason::plan_end:
        figures.end_reasons.plan_end += 1.0;
        break;
      case EndReason::uncovered:
        figures.end_reasons.uncovered += 1.0;
        break;
    }
    // Judged by the final balance, not by the reason recorded for the end.
    if (static_cast<double>(cents) / 100.0 >= goal_line) {
      ++successes;
    }
  }
  const double n = static_cast<double>(runs);
  figures.runs = runs;
  figures.success_probability = static_cast<double>(successes) / n;
  figures.interval_95 = wilson_interval_95(successes, runs);
  figures.expected_spins = static_cast<double>(counted_spins) / n;
  figures.expected_staked = staked / n;
  figures.end_reasons.goal /= n;
  figures.end_reasons.loss_limit /= n;
  figures.end_reasons.table_max /= n;
  figures.end_reasons.plan_end /= n;
  // The map is ordered by cents, which gives the distribution its ascending order. With three runs
  // ending at 0 and one at 200.00, the shares are 0.75 and 0.25 and the expected balance is 50.00.
  for (const auto& [final_cents, count] : finals) {
    const double balance = static_cast<double>(final_cents) / 100.0;
    const double share = static_cast<double>(count) / n;
    figures.distribution.push_back({balance, share});
    figures.expected_final_balance += share * balance;
  }
  return figures;
}

}  // namespace quintara
