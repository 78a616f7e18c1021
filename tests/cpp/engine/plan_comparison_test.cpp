// The plans compared at one table: each classic plan's rules, its exact figures against
// the gambler's-ruin formula, the house's share of every stake and an independent
// simulator, and the estimate that stands in where a chain is too big.
#include "compare/plan_comparison.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare/chain_solve.hpp"
#include "compare/classic_plans.hpp"
#include "compare/plan_chain.hpp"
#include "compare/plan_estimate.hpp"
#include "odds/exact_odds.hpp"
#include "plan/plan.hpp"
#include "simulation/wheel/spin_generator.hpp"

namespace quintara {
namespace {

std::vector<PlanKind> classic_plans() {
  return {kEveryPlan.begin(), kEveryPlan.end() - 1};
}

// A plan's stakes along a scripted sequence of wins ('W') and losses ('L'): the first
// stake, then the stake after each result.
std::vector<long long> stakes_along(PlanKind kind, const std::string& results) {
  const ClassicPlan plan(kind);
  PlanMemory memory = plan.start();
  std::vector<long long> stakes{plan.units(memory)};
  for (char result : results) {
    memory = result == 'W' ? plan.after_win(memory) : plan.after_loss(memory);
    stakes.push_back(plan.units(memory));
  }
  return stakes;
}

struct RulesCase {
  PlanKind plan;
  std::string results;
  std::vector<long long> stakes;
};

TEST(ClassicPlans, StakeAsEachPlanSays) {
  const RulesCase cases[] = {
      {PlanKind::flat, "WLLW", {1, 1, 1, 1, 1}},
      {PlanKind::martingale, "LLLWL", {1, 2, 4, 8, 1, 2}},
      {PlanKind::paroli, "WWWWLW", {1, 2, 4, 1, 2, 1, 2}},
      {PlanKind::dalembert, "LLWWWL", {1, 2, 3, 2, 1, 1, 2}},
      {PlanKind::fibonacci, "LLLLWWW", {1, 1, 2, 3, 5, 2, 1, 1}},
      {PlanKind::fibonacci, "LLLLLWL", {1, 1, 2, 3, 5, 8, 3, 5}},
      // 1-2-3 stakes 4; a loss adds it (1-2-3-4, 5), a win crosses both ends off.
      {PlanKind::labouchere, "LLWWW", {4, 5, 6, 6, 3, 4}},
      {PlanKind::labouchere, "WW", {4, 2, 4}},
      // The series: -1, -2, -3 at 1; a win to -2 raises to 2, a win to 0 may stake only 1,
      // and the win to +1 starts again.
      {PlanKind::oscars_grind, "LLLWWW", {1, 1, 1, 1, 2, 1, 1}},
      {PlanKind::oscars_grind, "LLWL", {1, 1, 1, 2, 2}},
      {PlanKind::oscars_grind, "W", {1, 1}},
      {PlanKind::one_three_two_six, "WWWWWL", {1, 3, 2, 6, 1, 3, 1}},
      {PlanKind::one_three_two_six, "WWL", {1, 3, 2, 1}},
  };
  for (const RulesCase& c : cases) {
    EXPECT_EQ(stakes_along(c.plan, c.results), c.stakes) << plan_key(c.plan) << " " << c.results;
  }
  EXPECT_THROW(ClassicPlan{PlanKind::quintara}, std::invalid_argument);
}

const TableRules kTables[] = {{}, {20.0, false}, {std::nullopt, true}, {20.0, true}};

PlanFigures figures_of(PlanKind plan, const RunParameters& parameters, const TableRules& table,
                       std::size_t max_states = kMaxExactStates) {
  SpinGenerator spins(1);
  ComparisonLimits limits;
  limits.max_states = max_states;
  return plan_figures(plan, parameters, table, spins, limits);
}

TEST(PlanComparison, FlatBettingIsTheGamblersRuin) {
  struct Ruin {
    RunParameters parameters;
    int k;  // the loss limit in units
    int m;  // the goal in units
  };
  const Ruin cases[] = {{{1, 100, 20, 100}, 100, 20}, {{1, 50, 10, 30}, 30, 10},
                        {{0.5, 20, 5, 10}, 20, 10},   {{2, 100, 10, 40}, 20, 5},
                        {{1, 10, 1, 1}, 1, 1},        {{0.25, 3, 2, 3}, 12, 8}};
  const double r = 19.0 / 18.0;
  for (const Ruin& c : cases) {
    const double expected = (1 - std::pow(r, c.k)) / (1 - std::pow(r, c.k + c.m));
    const PlanFigures flat = figures_of(PlanKind::flat, c.parameters, {});
    ASSERT_EQ(flat.source, FigureSource::exact);
    EXPECT_NEAR(flat.success_probability, expected, 1e-12 * expected) << c.k << " " << c.m;
    EXPECT_NEAR(flat.end_reasons.loss_limit, 1 - expected, 1e-12) << c.k << " " << c.m;
  }
}

struct AmountsCase {
  const char* name;
  RunParameters parameters;
};

void PrintTo(const AmountsCase& c, std::ostream* out) {
  *out << c.name;
}

class EveryPlanAtEveryTable : public ::testing::TestWithParam<AmountsCase> {};

// Every spin's expected net is -1/37 of its stake (-1/74 at La Partage, where a zero
// costs half of it), so a plan's expected result is that share of its expected stakes,
// whatever the plan: any lost or doubled mass in a chain breaks it.
TEST_P(EveryPlanAtEveryTable, LosesTheHousesShareOfWhatItStakes) {
  const RunParameters& parameters = GetParam().parameters;
  for (const TableRules& table : kTables) {
    int solved = 0;
    for (PlanKind plan : kEveryPlan) {
      const PlanFigures figures = figures_of(plan, parameters, table);
      if (figures.source != FigureSource::exact) {
        // Labouchère's and Oscar's Grind's lines at La Partage tables with the headline
        // amounts; their estimates are checked on their own.
        continue;
      }
      ++solved;
      const double share = table.la_partage ? -1.0 / 74.0 : -1.0 / 37.0;
      const double result = figures.expected_final_balance - parameters.initial_balance;
      const std::string where = std::string(plan_key(plan)) +
                                (table.la_partage ? " la partage" : "") +
                                (table.table_max ? " maximum" : "");
      EXPECT_NEAR(result, share * figures.expected_staked, 1e-9 * figures.expected_staked + 1e-12)
          << where;
      const EndReasons& ends = figures.end_reasons;
      EXPECT_NEAR(ends.goal + ends.loss_limit + ends.table_max + ends.plan_end, 1.0, 1e-9) << where;
      double total = 0.0;
      double reaching = 0.0;
      for (const FinalBalance& final_balance : figures.distribution) {
        total += final_balance.probability;
        if (final_balance.balance >= parameters.goal_line()) {
          reaching += final_balance.probability;
        }
      }
      EXPECT_NEAR(total, 1.0, 1e-9) << where;
      EXPECT_NEAR(reaching, figures.success_probability, 1e-12) << where;
      if (plan != PlanKind::quintara) {
        EXPECT_NEAR(ends.goal, figures.success_probability, 1e-12) << where;
        EXPECT_EQ(ends.plan_end, 0.0) << where;
        // Every spin a classic plan plays stakes at least one unit.
        EXPECT_GE(figures.expected_staked,
                  figures.expected_spins * parameters.base_unit * (1 - 1e-12))
            << where;
      }
      if (!table.table_max) {
        EXPECT_EQ(ends.table_max, 0.0) << where;
      }
    }
    EXPECT_GE(solved, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Amounts, EveryPlanAtEveryTable,
                         ::testing::Values(AmountsCase{"headline", {1, 100, 20, 100}},
                                           AmountsCase{"short_runs", {1, 10, 4, 10}},
                                           AmountsCase{"unit_2", {2, 60, 10, 40}},
                                           AmountsCase{"odd_cents", {0.5, 30, 3, 12}}),
                         [](const ::testing::TestParamInfo<AmountsCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(PlanComparison, QuintaraIsTheEnginesOwnOdds) {
  for (const TableRules& table : kTables) {
    const RunParameters parameters{1, 100, 20, 100};
    const PlanFigures quintara = figures_of(PlanKind::quintara, parameters, table);
    const ExactOdds odds = exact_odds(parameters, table);
    EXPECT_EQ(quintara.source, FigureSource::exact);
    EXPECT_EQ(quintara.success_probability, odds.success_probability);
    EXPECT_EQ(quintara.expected_spins, odds.expected_played_spins);
    EXPECT_EQ(quintara.expected_staked, odds.expected_staked);
    EXPECT_EQ(quintara.end_reasons.plan_end, odds.end_reasons.plan_end);
    ASSERT_EQ(quintara.distribution.size(), odds.distribution.size());
  }
}

TEST(PlanComparison, AGoalOfNothingIsReachedBeforeAnySpin) {
  for (PlanKind plan : kEveryPlan) {
    const PlanFigures figures = figures_of(plan, {1, 100, 0, 50}, {});
    EXPECT_EQ(figures.success_probability, 1.0) << plan_key(plan);
    ASSERT_EQ(figures.distribution.size(), 1u) << plan_key(plan);
    EXPECT_EQ(figures.distribution[0].balance, 100.0) << plan_key(plan);
    if (plan != PlanKind::quintara) {
      EXPECT_EQ(figures.expected_spins, 0.0) << plan_key(plan);
    }
  }
}

TEST(PlanComparison, AFirstStakeBeyondTheTableOrTheLimitEndsAtOnce) {
  for (PlanKind plan : classic_plans()) {
    const PlanFigures limited = figures_of(plan, {1, 100, 20, 0.5}, {});
    EXPECT_EQ(limited.end_reasons.loss_limit, 1.0) << plan_key(plan);
    const PlanFigures refused = figures_of(plan, {1, 100, 20, 100}, {TableRules{0.5, false}});
    EXPECT_EQ(refused.end_reasons.table_max, 1.0) << plan_key(plan);
  }
}

TEST(PlanComparison, RefusesAmountsItCannotPlayInCents) {
  SpinGenerator spins(1);
  for (const RunParameters& parameters :
       {RunParameters{0.004, 100, 20, 100}, RunParameters{1, 1e12, 20, 100},
        RunParameters{1, 100, std::nan(""), 100}, RunParameters{1, 5e9, 2e9, 2e9}}) {
    EXPECT_THROW(plan_figures(PlanKind::flat, parameters, {}, spins), std::invalid_argument);
  }
  // The command's largest amounts stay within whole cents: too many states to solve,
  // and runs far too long to simulate, so no figures, said so.
  const PlanFigures huge = plan_figures(PlanKind::flat, {1e9, 1e9, 1e9, 1e9}, {}, spins);
  EXPECT_EQ(huge.source, FigureSource::exact);
  const PlanFigures long_runs = plan_figures(PlanKind::flat, {1, 1e9, 1e9, 1e9}, {}, spins);
  EXPECT_EQ(long_runs.source, FigureSource::none);
}

// Beyond the bound of states the figures are estimated, and say so; the exact figure
// lies in the estimate's interval.
TEST(PlanComparison, TooManyStatesGiveAnEstimateWithItsInterval) {
  const RunParameters parameters{1, 100, 20, 100};
  const TableRules table{20.0, true};
  const PlanFigures exact = figures_of(PlanKind::labouchere, parameters, table);
  ASSERT_EQ(exact.source, FigureSource::exact);
  ASSERT_GT(exact.states, 1000u);
  const PlanFigures estimate = figures_of(PlanKind::labouchere, parameters, table, 1000);
  EXPECT_EQ(estimate.source, FigureSource::estimated);
  EXPECT_GT(estimate.states, 1000u);
  EXPECT_EQ(estimate.runs, EstimateBudget{}.runs);
  ASSERT_TRUE(estimate.interval_95);
  EXPECT_LT(estimate.interval_95->first, exact.success_probability);
  EXPECT_GT(estimate.interval_95->second, exact.success_probability);
  EXPECT_LT(estimate.interval_95->second - estimate.interval_95->first, 0.01);
  EXPECT_NEAR(estimate.expected_spins, exact.expected_spins, 0.05 * exact.expected_spins);
}

TEST(PlanComparison, RunsTooLongToSimulateGiveNoFigures) {
  SpinGenerator spins(3);
  EstimateBudget budget;
  budget.spins = 50;
  // Flat betting over a range of 120 units takes thousands of spins a run.
  const PlanFigures none =
      estimate_plan(ClassicPlan(PlanKind::flat), {1, 100, 20, 100}, {}, spins, budget);
  EXPECT_EQ(none.source, FigureSource::none);
  EXPECT_EQ(none.runs, 0u);
  // Martingale's runs end within a few dozen spins, so some fit, and only whole ones count.
  budget.spins = 2000;
  const PlanFigures some =
      estimate_plan(ClassicPlan(PlanKind::martingale), {1, 100, 20, 100}, {}, spins, budget);
  EXPECT_EQ(some.source, FigureSource::estimated);
  EXPECT_GT(some.runs, 0u);
  EXPECT_LT(some.runs, 2000u / 20u);
  EXPECT_LE(some.expected_spins * static_cast<double>(some.runs), 2000.0);
}

// An independent simple simulator: each plan written out on its own, in units, the
// balance counted in half units so that La Partage's refunds stay whole.
class SimpleRun {
 public:
  SimpleRun(PlanKind plan, int balance, int goal, int max_loss, std::optional<int> table_max,
            bool la_partage)
      : plan_(plan),
        goal_line2_(2 * (balance + goal)),
        floor2_(2 * (balance - max_loss)),
        table_max_(table_max),
        la_partage_(la_partage),
        balance2_(2 * balance) {}

  // Plays one run to its end; whether it reached the goal line.
  bool play(std::mt19937_64& wheel) {
    std::uniform_int_distribution<int> spin(0, 36);
    if (plan_ == PlanKind::quintara) {
      return play_quintara(wheel, spin);
    }
    std::vector<long long> line{1, 2, 3};
    long long stake = plan_ == PlanKind::labouchere ? 4 : 1;
    int wins_in_row = 0;
    int fibonacci_step = 0;
    long long series = 0;
    for (;;) {
      if (!(balance2_ < goal_line2_ && balance2_ - 2 * stake >= floor2_ &&
            (!table_max_ || stake <= *table_max_))) {
        return balance2_ >= goal_line2_;
      }
      const int result = spin(wheel);
      const bool won = result != 0 && result % 2 == 1;  // any 18 of the 36 colours
      balance2_ += won ? 2 * stake : -2 * stake;
      if (result == 0 && la_partage_) {
        balance2_ += stake;
      }
      switch (plan_) {
        case PlanKind::flat:
          break;
        case PlanKind::martingale:
          stake = won ? 1 : 2 * stake;
          break;
        case PlanKind::paroli:
          wins_in_row = won ? wins_in_row + 1 : 0;
          if (wins_in_row == 3) {
            wins_in_row = 0;
          }
          stake = 1LL << wins_in_row;
          break;
        case PlanKind::dalembert:
          stake = won ? (stake > 1 ? stake - 1 : 1) : stake + 1;
          break;
        case PlanKind::fibonacci: {
          fibonacci_step =
              won ? (fibonacci_step >= 2 ? fibonacci_step - 2 : 0) : fibonacci_step + 1;
          long long a = 1;
          long long b = 1;
          for (int i = 0; i < fibonacci_step; ++i) {
            const long long c = a + b;
            a = b;
            b = c;
          }
          stake = a;
          break;
        }
        case PlanKind::labouchere:
          if (won) {
            line.erase(line.begin());
            if (!line.empty()) {
              line.pop_back();
            }
            if (line.empty()) {
              line = {1, 2, 3};
            }
          } else {
            line.push_back(stake);
          }
          stake = line.size() == 1 ? line[0] : line.front() + line.back();
          break;
        case PlanKind::oscars_grind:
          series += won ? stake : -stake;
          if (series >= 1) {
            series = 0;
            stake = 1;
          } else if (won) {
            stake = std::min(stake + 1, 1 - series);
          }
          break;
        case PlanKind::one_three_two_six: {
          static constexpr long long kSequence[] = {1, 3, 2, 6};
          wins_in_row = won ? (wins_in_row + 1) % 4 : 0;
          stake = kSequence[wins_in_row];
          break;
        }
        case PlanKind::quintara:
          break;
      }
    }
  }

  long long balance2() const { return balance2_; }

 private:
  // Red counts on the line and black on the column; the side ahead is covered; a zero
  // counts against the covered side and is skipped while level.
  bool play_quintara(std::mt19937_64& wheel, std::uniform_int_distribution<int>& spin) {
    int red = 0;
    int black = 0;
    int result = 0;
    while ((result = spin(wheel)) == 0) {
    }
    (result % 2 == 1 ? red : black) = 1;
    for (;;) {
      const long long stake =
          kStakeTable[static_cast<std::size_t>(red)][static_cast<std::size_t>(black)];
      if (!(balance2_ < goal_line2_ && balance2_ - 2 * stake >= floor2_ &&
            (!table_max_ || stake <= *table_max_))) {
        return balance2_ >= goal_line2_;
      }
      result = spin(wheel);
      const bool red_came = result != 0 && result % 2 == 1;
      if (result == 0) {
        if (red == black) {
          continue;
        }
        (red > black ? black : red) += 1;
        balance2_ -= 2 * stake;
        if (la_partage_) {
          balance2_ += stake;
        }
      } else {
        const bool covered_red = red > black;
        const bool covered_black = black > red;
        if ((covered_red && red_came) || (covered_black && !red_came)) {
          balance2_ += 2 * stake;
        } else {
          balance2_ -= 2 * stake;
        }
        (red_came ? red : black) += 1;
      }
      if (red > 10 || black > 10) {
        return balance2_ >= goal_line2_;
      }
    }
  }

  PlanKind plan_;
  long long goal_line2_;
  long long floor2_;
  std::optional<int> table_max_;
  bool la_partage_;
  long long balance2_;
};

struct SimulationCase {
  PlanKind plan;
  bool at_table;  // La Partage with a maximum of 4, or the simulator's table
};

void PrintTo(const SimulationCase& c, std::ostream* out) {
  *out << plan_key(c.plan) << (c.at_table ? " at the table" : "");
}

class AgreesWithSimpleRuns : public ::testing::TestWithParam<SimulationCase> {};

// A million runs of the simple simulator put each exact probability inside their 99.9 %
// interval, and the expected result too.
TEST_P(AgreesWithSimpleRuns, WithinTheirIntervals) {
  const SimulationCase& c = GetParam();
  constexpr int kRuns = 1000000;
  constexpr double kZ999 = 3.2905267314918945;
  const RunParameters parameters{1, 10, 4, 10};
  const TableRules table = c.at_table ? TableRules{4.0, true} : TableRules{};
  const PlanFigures exact = figures_of(c.plan, parameters, table);
  ASSERT_EQ(exact.source, FigureSource::exact);
  std::mt19937_64 wheel(20270104u + static_cast<unsigned>(c.plan) * 2u + (c.at_table ? 1u : 0u));
  int successes = 0;
  double results = 0.0;
  double squares = 0.0;
  for (int run = 0; run < kRuns; ++run) {
    SimpleRun simple(c.plan, 10, 4, 10, c.at_table ? std::optional<int>(4) : std::nullopt,
                     c.at_table);
    successes += simple.play(wheel) ? 1 : 0;
    const double result = static_cast<double>(simple.balance2()) / 2.0 - 10.0;
    results += result;
    squares += result * result;
  }
  const double p = exact.success_probability;
  const double share = static_cast<double>(successes) / kRuns;
  EXPECT_LE(std::fabs(share - p), kZ999 * std::sqrt(p * (1 - p) / kRuns)) << share << " " << p;
  const double mean = results / kRuns;
  const double spread = std::sqrt((squares / kRuns - mean * mean) / kRuns);
  EXPECT_LE(std::fabs(mean - (exact.expected_final_balance - 10.0)), kZ999 * spread);
}

std::vector<SimulationCase> simulation_cases() {
  std::vector<SimulationCase> cases;
  for (PlanKind plan : kEveryPlan) {
    cases.push_back({plan, false});
    cases.push_back({plan, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPlan, AgreesWithSimpleRuns, ::testing::ValuesIn(simulation_cases()),
                         [](const ::testing::TestParamInfo<SimulationCase>& row) {
                           std::string name(plan_key(row.param.plan));
                           for (char& ch : name) {
                             if (ch == '-') {
                               ch = '_';
                             }
                           }
                           return "plan_" + name + (row.param.at_table ? "_at_table" : "");
                         });

}  // namespace
}  // namespace quintara
