// The exact odds at a live table: its maximum stake and La Partage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "odds/exact_odds.hpp"
#include "odds/odds_map.hpp"
#include "odds/table_rules.hpp"
#include "simulation/base_unit_search.hpp"
#include "table_cases.hpp"

namespace quintara {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr double kWin = 18.0 / 37.0;
constexpr double kLoss = 19.0 / 37.0;
constexpr double kZero = 1.0 / 37.0;
constexpr double kDraws = 37.0 / 36.0;

const TableRules kLaPartage{std::nullopt, true};

double total(const EndReasons& ends) {
  return ends.goal + ends.loss_limit + ends.table_max + ends.plan_end + ends.uncovered;
}

double total(const OutcomeTexts& outcomes) {
  return outcomes.won + outcomes.lost + outcomes.tied + outcomes.table_limit;
}

// Small runs at a table worked out by hand, with every figure the odds report.
struct TableCase {
  const char* name;
  RunParameters parameters;
  TableRules table;
  std::vector<FinalBalance> distribution;
  EndReasons end_reasons;
  OutcomeTexts outcomes;
  double expected_spins;
  double expected_staked;
};

void PrintTo(const TableCase& c, std::ostream* out) {
  *out << c.name;
}

class TableOddsByHand : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableOddsByHand, MatchesEveryFigure) {
  const TableCase& c = GetParam();
  for (const ExactOdds& odds :
       {exact_odds(c.parameters, c.table), exact_odds_literal(c.parameters, c.table)}) {
    ASSERT_EQ(odds.distribution.size(), c.distribution.size());
    double success = 0.0;
    for (std::size_t i = 0; i < c.distribution.size(); ++i) {
      EXPECT_EQ(odds.distribution[i].balance, c.distribution[i].balance);
      EXPECT_DOUBLE_EQ(odds.distribution[i].probability, c.distribution[i].probability);
      if (c.distribution[i].balance >= c.parameters.goal_line()) {
        success += c.distribution[i].probability;
      }
    }
    EXPECT_DOUBLE_EQ(odds.success_probability, success);
    EXPECT_DOUBLE_EQ(exact_success_probability(c.parameters, c.table), success);
    EXPECT_DOUBLE_EQ(odds.end_reasons.goal, c.end_reasons.goal);
    EXPECT_DOUBLE_EQ(odds.end_reasons.loss_limit, c.end_reasons.loss_limit);
    EXPECT_DOUBLE_EQ(odds.end_reasons.table_max, c.end_reasons.table_max);
    EXPECT_DOUBLE_EQ(odds.end_reasons.plan_end, c.end_reasons.plan_end);
    EXPECT_DOUBLE_EQ(odds.outcomes.won, c.outcomes.won);
    EXPECT_DOUBLE_EQ(odds.outcomes.lost, c.outcomes.lost);
    EXPECT_DOUBLE_EQ(odds.outcomes.tied, c.outcomes.tied);
    EXPECT_DOUBLE_EQ(odds.outcomes.table_limit, c.outcomes.table_limit);
    EXPECT_DOUBLE_EQ(odds.expected_spins, c.expected_spins);
    EXPECT_DOUBLE_EQ(odds.expected_staked, c.expected_staked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableOddsByHand,
    ::testing::Values(
        // A maximum below one base unit: the first loop test stops the run, and the close
        // finds the balance unchanged with a stake the table refuses.
        TableCase{"maximum_below_the_first_stake",
                  {1, 100, 20, 100},
                  {0.5, false},
                  {{100, 1.0}},
                  {0, 0, 1.0, 0},
                  {0, 0, 0, 1.0},
                  kDraws,
                  0.0},
        // Goal 0 stops the run by its first clause; the outcome text still looks at the stake.
        TableCase{"goal_zero_with_a_refused_stake",
                  {1, 100, 0, 100},
                  {0.5, false},
                  {{100, 1.0}},
                  {1.0, 0, 0, 0},
                  {0, 0, 0, 1.0},
                  kDraws,
                  0.0},
        TableCase{"goal_zero_with_a_taken_stake",
                  {1, 100, 0, 100},
                  {5, false},
                  {{100, 1.0}},
                  {1.0, 0, 0, 0},
                  {0, 0, 1.0, 0},
                  kDraws,
                  0.0},
        // A maximum equal to the next stake takes it, so a level close ties.
        TableCase{"goal_zero_with_a_stake_at_the_maximum",
                  {1, 100, 0, 100},
                  {1, false},
                  {{100, 1.0}},
                  {1.0, 0, 0, 0},
                  {0, 0, 1.0, 0},
                  kDraws,
                  0.0},
        // No stake is within a NaN maximum, and none is above it.
        TableCase{"nan_maximum",
                  {1, 100, 20, 100},
                  {kNaN, false},
                  {{100, 1.0}},
                  {0, 0, 1.0, 0},
                  {0, 0, 1.0, 0},
                  kDraws,
                  0.0},
        // A first win moves to a stake of 2, which a maximum of 1 refuses; after a loss
        // the level pass books for free and the floor stops the next stake.
        TableCase{"maximum_stops_the_second_stake",
                  {1, 100, 3, 1},
                  {1, false},
                  {{99, kLoss}, {101, kWin}},
                  {0, kLoss, kWin, 0},
                  {kWin, kLoss, 0, 0},
                  kDraws + 1 + kLoss* kDraws,
                  1.0},
        // A maximum equal to the stake takes it.
        TableCase{"maximum_equal_to_the_stake",
                  {1, 100, 1, 1},
                  {1, false},
                  {{99, kLoss}, {101, kWin}},
                  {kWin, kLoss, 0, 0},
                  {kWin, kLoss, 0, 0},
                  kDraws + 1 + kLoss* kDraws,
                  1.0},
        // A zero beating the stake of 2 gives 1 back: 99 instead of 98.
        TableCase{"la_partage_refund",
                  {2, 100, 2, 2},
                  kLaPartage,
                  {{98, kWin}, {99, kZero}, {102, kWin}},
                  {kWin, kLoss, 0, 0},
                  {kWin, kLoss, 0, 0},
                  kDraws + 1 + kLoss* kDraws,
                  2.0},
        TableCase{"no_refund_elsewhere",
                  {2, 100, 2, 2},
                  {},
                  {{98, kLoss}, {102, kWin}},
                  {kWin, kLoss, 0, 0},
                  {kWin, kLoss, 0, 0},
                  kDraws + 1 + kLoss* kDraws,
                  2.0},
        // Half of 0.05 is 0.025, rounded to 0.02 (ties to even); half of 0.15 to 0.08.
        TableCase{"refund_rounds_half_a_cent_to_even",
                  {0.05, 100, 0.05, 0.05},
                  kLaPartage,
                  {{99.95, kWin}, {99.97, kZero}, {100.05, kWin}},
                  {kWin, kLoss, 0, 0},
                  {kWin, kLoss, 0, 0},
                  kDraws + 1 + kLoss* kDraws,
                  0.05},
        TableCase{"refund_of_an_odd_stake",
                  {0.15, 100, 0.15, 0.15},
                  kLaPartage,
                  {{99.85, kWin}, {99.93, kZero}, {100.15, kWin}},
                  {kWin, kLoss, 0, 0},
                  {kWin, kLoss, 0, 0},
                  kDraws + 1 + kLoss* kDraws,
                  0.15}),
    [](const auto& test) { return std::string(test.param.name); });

using testing::kRulesCases;
using testing::RulesCase;

class TableOddsForms : public ::testing::TestWithParam<RulesCase> {};

TEST_P(TableOddsForms, CentsAndLiteralFormsAgree) {
  const RulesCase& c = GetParam();
  const ExactOdds fast = exact_odds(c.parameters, c.table);
  const ExactOdds literal = exact_odds_literal(c.parameters, c.table);
  ASSERT_EQ(fast.distribution.size(), literal.distribution.size());
  for (std::size_t i = 0; i < fast.distribution.size(); ++i) {
    EXPECT_EQ(fast.distribution[i].balance, literal.distribution[i].balance);
    EXPECT_NEAR(fast.distribution[i].probability, literal.distribution[i].probability, 1e-14);
  }
  EXPECT_NEAR(fast.success_probability, literal.success_probability, 1e-13);
  EXPECT_NEAR(fast.expected_spins, literal.expected_spins, 1e-12);
  EXPECT_NEAR(fast.expected_staked, literal.expected_staked, 1e-12);
  EXPECT_NEAR(fast.end_reasons.table_max, literal.end_reasons.table_max, 1e-13);
  EXPECT_NEAR(fast.end_reasons.plan_end, literal.end_reasons.plan_end, 1e-13);
  EXPECT_NEAR(fast.end_reasons.uncovered, literal.end_reasons.uncovered, 1e-13);
  EXPECT_NEAR(fast.outcomes.won, literal.outcomes.won, 1e-13);
  EXPECT_NEAR(fast.outcomes.table_limit, literal.outcomes.table_limit, 1e-13);
}

TEST_P(TableOddsForms, EveryRunEndsOnceOneWayWithOneOutcome) {
  const RulesCase& c = GetParam();
  const ExactOdds odds = exact_odds(c.parameters, c.table);
  EXPECT_NEAR(total(odds.end_reasons), 1.0, 1e-12);
  EXPECT_NEAR(total(odds.outcomes), 1.0, 1e-12);
  double total_mass = 0.0;
  double above_opening = 0.0;
  for (const FinalBalance& final_balance : odds.distribution) {
    total_mass += final_balance.probability;
    if (final_balance.balance > c.parameters.initial_balance) {
      above_opening += final_balance.probability;
    }
  }
  EXPECT_NEAR(total_mass, 1.0, 1e-12);
  EXPECT_NEAR(odds.outcomes.won, above_opening, 1e-12);
  if (!c.table.table_max) {
    EXPECT_EQ(odds.end_reasons.table_max, 0.0);
    EXPECT_EQ(odds.outcomes.table_limit, 0.0);
  }
  if (c.table.covered_only) {
    // No run stakes more than it holds, so none ends below zero.
    EXPECT_GE(odds.distribution.front().balance, 0.0);
  } else {
    EXPECT_EQ(odds.end_reasons.uncovered, 0.0);
  }
}

// Far above 2^40 cents the literal form takes over; shifted by a whole number of cents
// that a double still holds exactly, every run moves the same way.
TEST_P(TableOddsForms, LiteralBalancesFollowTheCentsOnes) {
  const RulesCase& c = GetParam();
  if (c.table.covered_only) {
    GTEST_SKIP() << "a shifted balance covers every stake";
  }
  RunParameters shifted = c.parameters;
  shifted.initial_balance += 1e13;
  const ExactOdds near = exact_odds(c.parameters, c.table);
  const ExactOdds far = exact_odds(shifted, c.table);
  EXPECT_NEAR(far.success_probability, near.success_probability, 1e-13);
  EXPECT_NEAR(far.end_reasons.table_max, near.end_reasons.table_max, 1e-13);
  EXPECT_NEAR(far.expected_spins, near.expected_spins, 1e-12);
  EXPECT_EQ(far.distribution.size(), near.distribution.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, TableOddsForms, ::testing::ValuesIn(kRulesCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The figures of the example table, from the project's own computation.
TEST(TableOdds, ATableMaximumAndLaPartageMoveTheOddsFarApart) {
  const RunParameters run{1, 100, 20, 100};
  EXPECT_NEAR(exact_success_probability(run), 0.695547, 5e-7);
  EXPECT_NEAR(exact_success_probability(run, kLaPartage), 0.730623, 5e-7);
  EXPECT_NEAR(exact_success_probability(run, {20, false}), 0.429883, 5e-7);
  EXPECT_NEAR(exact_success_probability(run, {8, true}), 0.185741, 5e-7);
}

// A table that refuses what the balance does not cover ends the runs that a loss limit
// above the balance would take below zero, and changes nothing where the limit is within
// the balance.
TEST(TableOdds, ATableThatTakesOnlyCoveredStakesEndsRunsAtTheirBalance) {
  const RunParameters deep{10, 100, 200, 1000};
  const ExactOdds anything = exact_odds(deep, {500, false});
  const ExactOdds covered = exact_odds(deep, {500, false, true});
  EXPECT_LT(anything.distribution.front().balance, -250.0);
  EXPECT_GE(covered.distribution.front().balance, 0.0);
  EXPECT_GT(covered.end_reasons.uncovered, 0.3);
  EXPECT_EQ(covered.end_reasons.loss_limit, 0.0);
  EXPECT_EQ(anything.end_reasons.uncovered, 0.0);
  EXPECT_EQ(exact_success_probability(deep, {500, false, true}), covered.success_probability);

  for (const RunParameters& within :
       {RunParameters{1, 100, 20, 100}, RunParameters{2, 50, 9, 50}}) {
    for (const bool la_partage : {false, true}) {
      const ExactOdds plain = exact_odds(within, {20, la_partage});
      const ExactOdds checked = exact_odds(within, {20, la_partage, true});
      EXPECT_EQ(checked.success_probability, plain.success_probability);
      EXPECT_EQ(checked.end_reasons.uncovered, 0.0);
      EXPECT_EQ(checked.distribution.size(), plain.distribution.size());
      EXPECT_EQ(checked.expected_staked, plain.expected_staked);
    }
  }
}

TEST(TableOdds, NonFiniteAmountsFinishWithEveryWayOfEndingCounted) {
  for (const RunParameters& parameters :
       {RunParameters{kInf, 100, 20, 100}, RunParameters{1, 100, kInf, 100},
        RunParameters{1, 100, 20, kInf}, RunParameters{1, kNaN, 20, 100},
        RunParameters{1e300, 1e300, 1e300, 1e300}, RunParameters{kNaN, kNaN, kNaN, kNaN}}) {
    for (const TableRules& table : {TableRules{20, true}, TableRules{kInf, true},
                                    TableRules{-kInf, false}, TableRules{20, true, true}}) {
      const ExactOdds odds = exact_odds(parameters, table);
      double mass = 0.0;
      for (const FinalBalance& final_balance : odds.distribution) {
        mass += final_balance.probability;
      }
      EXPECT_NEAR(mass, 1.0, 1e-12);
      EXPECT_NEAR(total(odds.end_reasons), 1.0, 1e-12);
      EXPECT_NEAR(total(odds.outcomes), 1.0, 1e-12);
    }
  }
}

TEST(OddsMap, EveryCellIsItsOwnExactOddsOrIneligible) {
  const std::vector<double> units{0.5, 1, 30, 2};
  const std::vector<double> goals{0, 20, 25};
  const TableRules table{20, true};
  const std::vector<MapCell> cells = exact_odds_map(units, goals, 100, 100, table);
  ASSERT_EQ(cells.size(), units.size() * goals.size());
  for (std::size_t u = 0; u < units.size(); ++u) {
    for (std::size_t g = 0; g < goals.size(); ++g) {
      const MapCell& cell = cells[u * goals.size() + g];
      EXPECT_EQ(cell.eligible, is_eligible(units[u], 100, goals[g], 100)) << u << ", " << g;
      if (cell.eligible) {
        const ExactOdds odds = exact_odds({units[u], 100, goals[g], 100}, table);
        EXPECT_EQ(cell.success_probability, odds.success_probability);
        EXPECT_EQ(cell.expected_final_balance, odds.expected_final_balance);
      } else {
        EXPECT_EQ(cell.success_probability, 0.0);
      }
    }
  }
  // Unit 30 is above every goal here; 20 and 25 take units up to themselves.
  EXPECT_FALSE(cells[2 * goals.size() + 1].eligible);
  EXPECT_TRUE(cells[1 * goals.size() + 1].eligible);
  EXPECT_FALSE(cells[0].eligible);  // goal 0 takes no unit above 0
  EXPECT_TRUE(exact_odds_map({}, goals, 100, 100).empty());
}

}  // namespace
}  // namespace quintara
