// The exact odds at a live table: its maximum stake and La Partage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "odds/cents_odds.hpp"
#include "odds/exact_odds.hpp"
#include "odds/odds_map.hpp"
#include "odds/table_rules.hpp"
#include "simulation/runs/base_unit_search.hpp"
#include "table_cases.hpp"

namespace quintara {
namespace {

// NaN compares false with everything, so a NaN amount shows what a check does when neither
// "within" nor "above" holds.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// A colour covers 18 of the wheel's 37 pockets. The losing share is the other colour's 18 plus the
// zero, so kWin and kLoss add up to 1.
constexpr double kWin = 18.0 / 37.0;
constexpr double kLoss = 19.0 / 37.0;
// The zero is already inside kLoss. A case with a refund splits that loss into kWin for the other
// colour, also 18 of 37, and kZero.
constexpr double kZero = 1.0 / 37.0;
// The mean number of spins until one is not zero: the chance of that is 36/37, so the wait
// averages 37/36, about 1.028 spins.
constexpr double kDraws = 37.0 / 36.0;

// An empty optional means no maximum at all, which is not the same as a maximum of 0; true
// switches the refund on zero on.
const TableRules kLaPartage{std::nullopt, true};

double total(const EndReasons& ends) {
  return ends.goal + ends.loss_limit + ends.table_max + ends.plan_end + ends.uncovered;
}

// The four outcomes exclude one another, so over the runs of one table they add up to 1, apart
// from rounding.
double total(const OutcomeTexts& outcomes) {
  return outcomes.won + outcomes.lost + outcomes.tied + outcomes.table_limit;
}

// Small runs at a table worked out by hand, with every figure the odds report.
struct TableCase {
  const char* name;
  RunParameters parameters;
  TableRules table;
  // Listed from the lowest balance up. The test compares entry by entry, so a case written in
  // another order fails.
  std::vector<FinalBalance> distribution;
  EndReasons end_reasons;
  OutcomeTexts outcomes;
  // Spins without a stake count here too, so this is above 0 even in the cases where
  // expected_staked is 0.
  double expected_spins;
  double expected_staked;
};

// googletest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as TableCase.
void PrintTo(const TableCase& c, std::ostream* out) {
  *out << c.name;
}

class TableOddsByHand : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableOddsByHand, MatchesEveryFigure) {
  const TableCase& c = GetParam();
  // Both forms are held to the same hand figures, so an error they share cannot pass as agreement
  // between them.
  for (const ExactOdds& odds :
       {exact_odds(c.parameters, c.table), exact_odds_literal(c.parameters, c.table)}) {
    // Ends the test on a length mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(odds.distribution.size(), c.distribution.size());
    double success = 0.0;
    for (std::size_t i = 0; i < c.distribution.size(); ++i) {
      EXPECT_EQ(odds.distribution[i].balance, c.distribution[i].balance);
      EXPECT_DOUBLE_EQ(odds.distribution[i].probability, c.distribution[i].probability);
      // Success is not written into the cases but summed from the balances at or above the goal
      // line. In maximum_stops_the_second_stake the goal is 3 over 100, so the 101 of a first win
      // stays below it: success is 0 although the run counts as won.
      if (c.distribution[i].balance >= c.parameters.goal_line()) {
        success += c.distribution[i].probability;
      }
    }
    EXPECT_DOUBLE_EQ(odds.success_probability, success);
    // The success-only entry point has to give the same figure as the full report.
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

// Where one stake is played, the spins add up in three parts: kDraws before the stake, 1 for the
// staked spin, and after a loss, with chance kLoss, another kDraws before the floor stops the run.
// That is 37/36 + 1 + 19/36, or 92/36, about 2.556. The amount staked is then the single stake
// itself. Where no stake is played, only the first kDraws remains.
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

// These cases carry no hand figures, so the tests below compare two computations with each other
// or check sums that hold whatever the odds are.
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

// Shifted by a whole number of cents that a double still holds exactly, every run of the
// literal form moves the same way.
TEST_P(TableOddsForms, LiteralBalancesFollowTheCentsOnes) {
  const RulesCase& c = GetParam();
  if (c.table.covered_only) {
    GTEST_SKIP() << "a shifted balance covers every stake";
  }
  RunParameters shifted = c.parameters;
  shifted.initial_balance += 1e13;
  const ExactOdds near = exact_odds(c.parameters, c.table);
  const ExactOdds far = exact_odds_literal(shifted, c.table);
  EXPECT_NEAR(far.success_probability, near.success_probability, 1e-13);
  EXPECT_NEAR(far.end_reasons.table_max, near.end_reasons.table_max, 1e-13);
  EXPECT_NEAR(far.expected_spins, near.expected_spins, 1e-12);
  EXPECT_EQ(far.distribution.size(), near.distribution.size());
}

// Up to 2^50 cents (1.1e13) the cents form is the literal one: the same final balances to
// the bit, at balances whose cents a double no longer holds apart from its neighbours'
// by much. Just above the bound the literal form takes over.
TEST_P(TableOddsForms, CentsHoldUpToTwoToTheFiftyCents) {
  const RulesCase& c = GetParam();
  for (const double shift : {1e13, -1e13, 1.12e13, -1.12e13}) {
    RunParameters shifted = c.parameters;
    shifted.initial_balance = std::fmod(c.parameters.initial_balance, 1e13) + shift;
    const std::optional<ExactOdds> cents = cents_odds(shifted, c.table, OddsDetail::full);
    ASSERT_TRUE(cents.has_value()) << shift;
    const ExactOdds literal = exact_odds_literal(shifted, c.table);
    ASSERT_EQ(cents->distribution.size(), literal.distribution.size()) << shift;
    for (std::size_t i = 0; i < literal.distribution.size(); ++i) {
      EXPECT_EQ(cents->distribution[i].balance, literal.distribution[i].balance) << shift;
      EXPECT_NEAR(cents->distribution[i].probability, literal.distribution[i].probability, 1e-14);
    }
    EXPECT_NEAR(cents->success_probability, literal.success_probability, 1e-13) << shift;
    EXPECT_NEAR(cents->end_reasons.loss_limit, literal.end_reasons.loss_limit, 1e-13) << shift;
    EXPECT_NEAR(cents->end_reasons.table_max, literal.end_reasons.table_max, 1e-13) << shift;
    EXPECT_NEAR(cents->outcomes.tied, literal.outcomes.tied, 1e-13) << shift;
  }
  RunParameters beyond = c.parameters;
  beyond.initial_balance = 1.126e13;
  EXPECT_FALSE(cents_odds(beyond, c.table, OddsDetail::full).has_value());
}

// googletest takes the generated name into the test's own name, so a case name must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TableOddsForms, ::testing::ValuesIn(kRulesCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Asked for less, the odds follow fewer balances and answer the same: the success
// probability to the bit (the runs that can still reach the goal line carry the same
// mass in the same order), the rest within the last bits of their sums. The cases take
// the goal out of reach, the floor out of reach, both, and neither, at ordinary,
// fractional, huge and non-finite amounts, at every kind of table.
TEST(OddsAskedForLess, AnswerWhatTheFullOddsAnswer) {
  const RunParameters runs[] = {
      {1, 100, 20, 100},      {0.33, 100, 300, 1000},  {7, 100, 300, 1000},  {0.1, 100, 20, 100},
      {1, 100, 1, 1},         {2.5, 10.005, 5, 1e5},   {0.01, 0.5, 0.37, 5}, {7, 1e4, 300, 1e300},
      {1, 1e13, 20, 100},     {0.33, 1e13, 300, 1000}, {7, 1e15, 300, 1000}, {1, 1e300, 20, 100},
      {1, 100, 1e300, 1e300}, {1, 1e15, 20, 1e300},    {1, 100, 20, -5},     {-1, 100, 20, 100},
  };
  const TableRules tables[] = {{},        {8, false},         {std::nullopt, true}, {20, true},
                               {8, true}, {500, false, true}, {8, true, true}};
  for (const TableRules& table : tables) {
    for (const RunParameters& run : runs) {
      const ExactOdds full = exact_odds(run, table);
      const ExactOdds summary = exact_odds_summary(run, table);
      const std::string where = std::to_string(run.base_unit) + ", " +
                                std::to_string(run.initial_balance) + ", " +
                                std::to_string(run.goal) + ", " + std::to_string(run.max_loss);
      EXPECT_EQ(exact_success_probability(run, table), full.success_probability) << where;
      EXPECT_EQ(summary.success_probability, full.success_probability) << where;
      EXPECT_TRUE(summary.distribution.empty());
      const double magnitude = 1 + std::fabs(full.expected_final_balance);
      EXPECT_NEAR(summary.expected_final_balance, full.expected_final_balance, 1e-13 * magnitude)
          << where;
      EXPECT_NEAR(summary.expected_spins, full.expected_spins, 1e-12) << where;
      EXPECT_NEAR(summary.expected_staked, full.expected_staked,
                  1e-12 * (1 + std::fabs(full.expected_staked)))
          << where;
      EXPECT_NEAR(summary.end_reasons.goal, full.end_reasons.goal, 1e-14) << where;
      EXPECT_NEAR(summary.end_reasons.loss_limit, full.end_reasons.loss_limit, 1e-14) << where;
      EXPECT_NEAR(summary.end_reasons.table_max, full.end_reasons.table_max, 1e-14) << where;
      EXPECT_NEAR(summary.end_reasons.plan_end, full.end_reasons.plan_end, 1e-14) << where;
      EXPECT_NEAR(summary.end_reasons.uncovered, full.end_reasons.uncovered, 1e-14) << where;
      const ExactOdds literal = exact_odds_literal(run, table);
      EXPECT_EQ(exact_success_probability_literal(run, table), literal.success_probability)
          << where;
      EXPECT_NEAR(exact_odds_literal_summary(run, table).expected_final_balance,
                  literal.expected_final_balance, 1e-13 * magnitude)
          << where;
    }
  }
}

// Beyond exact cents the roundings can carry a run past the most its stakes gain. Each
// goal here lies just above that most, so only runs the roundings carry reach it, and
// the success probability alone must still count every one of them.
TEST(OddsAskedForLess, KeepEveryRunTheRoundingsCarryToTheGoal) {
  const struct {
    RunParameters run;
    TableRules table;
  } cases[] = {
      {{1, 1e15, 22.5625, 1e300}, {}},
      {{2.5, 1e15, 60.125, 1e300}, {}},
      {{0.1, 2e15, 2.125, 1e300}, {8, false}},
      {{1, 1e15, 64.5625, 1e300}, {std::nullopt, true}},
      {{0.33, 1e15, 19.4375, 1e300}, {std::nullopt, true}},
      {{1, 1e17, 101, 1e300}, {}},
      {{7, 1e17, 309, 1e300}, {}},
  };
  for (const auto& c : cases) {
    const double full = exact_odds(c.run, c.table).success_probability;
    EXPECT_GT(full, 0.0) << c.run.base_unit << ", " << c.run.initial_balance;
    EXPECT_EQ(exact_success_probability(c.run, c.table), full)
        << c.run.base_unit << ", " << c.run.initial_balance;
  }
}

// The figures of the example table, from the project's own computation.
TEST(TableOdds, ATableMaximumAndLaPartageMoveTheOddsFarApart) {
  const RunParameters run{1, 100, 20, 100};
  // Half a unit of the sixth decimal, so each figure has to round to the digits written here.
  // Leaving the table out means no maximum and no refund.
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
        EXPECT_NEAR(cell.expected_final_balance, odds.expected_final_balance,
                    1e-13 * odds.expected_final_balance);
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
