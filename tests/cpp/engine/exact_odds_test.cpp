#include "odds/exact_odds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "odds/exact_base_unit_search.hpp"
#include "odds/table_rules.hpp"
#include "simulation/play/simulator.hpp"
#include "simulation/runs/base_unit_search.hpp"
#include "simulation/runs/estimate.hpp"
#include "simulation/wheel/spin_generator.hpp"

namespace quintara {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr double kWin = 18.0 / 37.0;
constexpr double kLoss = 19.0 / 37.0;
constexpr double kDraws = 37.0 / 36.0;

bool same_balance(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Small runs worked out by hand, with every figure the odds report.
struct HandCase {
  const char* name;
  RunParameters parameters;
  std::vector<FinalBalance> distribution;
  double expected_spins;
  double expected_staked;
};

class ExactOddsByHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(ExactOddsByHand, MatchesEveryFigure) {
  const HandCase& c = GetParam();
  for (const ExactOdds& odds : {exact_odds(c.parameters), exact_odds_literal(c.parameters)}) {
    ASSERT_EQ(odds.distribution.size(), c.distribution.size());
    double success = 0.0;
    double mean = 0.0;
    for (std::size_t i = 0; i < c.distribution.size(); ++i) {
      EXPECT_PRED2(same_balance, odds.distribution[i].balance, c.distribution[i].balance);
      EXPECT_DOUBLE_EQ(odds.distribution[i].probability, c.distribution[i].probability);
      if (c.distribution[i].balance >= c.parameters.goal_line()) {
        success += c.distribution[i].probability;
      }
      mean += c.distribution[i].balance * c.distribution[i].probability;
    }
    EXPECT_DOUBLE_EQ(odds.success_probability, success);
    EXPECT_DOUBLE_EQ(exact_success_probability(c.parameters), success);
    EXPECT_PRED2(same_balance, odds.expected_final_balance, mean);
    EXPECT_DOUBLE_EQ(odds.expected_spins, c.expected_spins);
    EXPECT_DOUBLE_EQ(odds.expected_staked, c.expected_staked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactOddsByHand,
    ::testing::Values(
        // Goal 0: the loop never runs; only the draws up to the first non-zero count.
        HandCase{"goal_zero", {1, 100, 0, 100}, {{100, 1.0}}, kDraws, 0.0},
        // A loss limit below the first stake: no stake is ever placed.
        HandCase{"loss_limit_below_first_stake", {1, 100, 10, 0.5}, {{100, 1.0}}, kDraws, 0.0},
        // One win reaches 101; after a loss the level pass at (1, 1) books for free, and
        // the floor then stops the next stake of 1.
        HandCase{"one_stake",
                 {1, 100, 1, 1},
                 {{99, kLoss}, {101, kWin}},
                 kDraws + 1 + kLoss* kDraws,
                 1.0},
        // A first win moves to (2, 0) with a stake of 2 that the floor still allows.
        HandCase{"two_stakes",
                 {1, 100, 2, 1},
                 {{99, 1 - kWin* kWin}, {103, kWin* kWin}},
                 kDraws + 1 + kWin + kLoss* kDraws,
                 1 + 2 * kWin},
        // The opening balance rounds to 100.00 while the goal line keeps 100.005: a first
        // win ends at 101, short of the goal line, and goes on to a stake of 2.
        HandCase{"opening_rounds_down",
                 {1, 100.005, 1, 2},
                 {{99, 1 - kWin* kWin}, {103, kWin* kWin}},
                 kDraws + 1 + kWin + kLoss* kDraws,
                 1 + 2 * kWin},
        // A NaN stake fails the floor test at once; an infinite opening balance meets an
        // infinite goal line and has reached it.
        HandCase{"nan_base_unit", {kNaN, 100, 20, 100}, {{100, 1.0}}, kDraws, 0.0},
        HandCase{"infinite_balance", {1, kInf, 20, 100}, {{kInf, 1.0}}, kDraws, 0.0},
        HandCase{"nan_balance", {1, kNaN, 20, 100}, {{kNaN, 1.0}}, kDraws, 0.0}),
    [](const auto& test) { return std::string(test.param.name); });

// The Monte-Carlo count of the simulator is a binomial draw around the exact probability.
struct SampledCase {
  const char* name;
  RunParameters parameters;
};

const SampledCase kSampledCases[] = {
    {"unit_1", {1, 100, 20, 100}},           {"unit_2", {2, 100, 20, 100}},
    {"rounded_stakes", {0.125, 50, 2, 10}},  {"rare_success", {0.125, 50, 3, 40}},
    {"odd_cents", {0.15, 100, 2, 6}},        {"negative_unit", {-1, 100, 20, 100}},
    {"no_loss_limit", {1, 100, 15, kInf}},   {"literal_balances", {1, 1e13, 20, 100}},
    {"huge_unit", {3e12, 1e14, 1e13, 2e14}},
};

class ExactOddsSampled : public ::testing::TestWithParam<SampledCase> {};

TEST_P(ExactOddsSampled, AgreesWithTheSimulatorWithinNoise) {
  const SampledCase& c = GetParam();
  constexpr int kRuns = 200000;
  const double p = exact_success_probability(c.parameters);
  ASSERT_GT(p, 0.0);
  ASSERT_LT(p, 1.0);
  SpinGenerator spins(20240611);
  const int successes = count_successes(c.parameters, spins, kRuns);
  const double standard_error = std::sqrt(kRuns * p * (1 - p));
  EXPECT_NEAR(successes, kRuns * p, 4.5 * standard_error) << "exact " << p;
}

TEST_P(ExactOddsSampled, DistributionIsCompleteAndConsistent) {
  const SampledCase& c = GetParam();
  const ExactOdds odds = exact_odds(c.parameters);
  double total = 0.0;
  double success = 0.0;
  double mean = 0.0;
  for (std::size_t i = 0; i < odds.distribution.size(); ++i) {
    const FinalBalance& final_balance = odds.distribution[i];
    EXPECT_GT(final_balance.probability, 0.0);
    if (i > 0) {
      EXPECT_LT(odds.distribution[i - 1].balance, final_balance.balance);
    }
    total += final_balance.probability;
    success += final_balance.balance >= c.parameters.goal_line() ? final_balance.probability : 0.0;
    mean += final_balance.probability * final_balance.balance;
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
  EXPECT_NEAR(odds.success_probability, success, 1e-12);
  EXPECT_DOUBLE_EQ(odds.expected_final_balance, mean);
  EXPECT_EQ(exact_success_probability(c.parameters), odds.success_probability);
}

TEST_P(ExactOddsSampled, CentsAndLiteralFormsAgree) {
  const SampledCase& c = GetParam();
  const ExactOdds fast = exact_odds(c.parameters);
  const ExactOdds literal = exact_odds_literal(c.parameters);
  ASSERT_EQ(fast.distribution.size(), literal.distribution.size());
  for (std::size_t i = 0; i < fast.distribution.size(); ++i) {
    EXPECT_EQ(fast.distribution[i].balance, literal.distribution[i].balance);
    EXPECT_NEAR(fast.distribution[i].probability, literal.distribution[i].probability, 1e-14);
  }
  EXPECT_NEAR(fast.success_probability, literal.success_probability, 1e-13);
  EXPECT_NEAR(fast.expected_spins, literal.expected_spins, 1e-12);
  EXPECT_NEAR(fast.expected_staked, literal.expected_staked,
              1e-12 * std::fabs(literal.expected_staked) + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactOddsSampled, ::testing::ValuesIn(kSampledCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Every figure of the simulator's rules bit for bit, as a signature: FNV-1a over the
// bits of each figure and of each (balance, probability) of the distribution.
std::uint64_t signature(const ExactOdds& odds) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&](double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xff;
      hash *= 1099511628211ull;
    }
  };
  mix(odds.success_probability);
  mix(odds.expected_final_balance);
  mix(odds.expected_spins);
  mix(odds.expected_staked);
  for (const FinalBalance& final_balance : odds.distribution) {
    mix(final_balance.balance);
    mix(final_balance.probability);
  }
  return hash;
}

struct SignatureCase {
  const char* name;
  RunParameters parameters;
  std::uint64_t cents;    // of `exact_odds`
  std::uint64_t literal;  // of `exact_odds_literal`
};

// Recorded before the odds learnt of tables: without a table's rules, and with a table
// that has neither a maximum nor La Partage, nothing may move by a single bit. At 1e13
// the cents form took over from the literal one (its balances are the same; its sums of
// probabilities run in another order), so its first figure was recorded again then.
const SignatureCase kSignatures[] = {
    {"unit_1", {1, 100, 20, 100}, 0xda4ea55e65d5c137u, 0xb8d3a310a5b573f9u},
    {"unit_2", {2, 100, 20, 100}, 0xf84994047aa58fa6u, 0x6c27f30d0c2f9368u},
    {"rounded_stakes", {0.125, 50, 2, 10}, 0x5448466dadf61663u, 0x0dd4fae115efccc4u},
    {"rare_success", {0.125, 50, 3, 40}, 0x2502c8f20fe32b22u, 0x6ef109dee553d560u},
    {"odd_cents", {0.15, 100, 2, 6}, 0xfd54a37527294d24u, 0x9eb548fcce7394eeu},
    {"negative_unit", {-1, 100, 20, 100}, 0xfae3d74fabfe27f3u, 0x4556a0bd2876d676u},
    {"no_loss_limit", {1, 100, 15, kInf}, 0x1b4228ddc8d0af91u, 0x1b4228ddc8d0af91u},
    {"literal_balances", {1, 1e13, 20, 100}, 0x2fdd266ee8a4fa16u, 0xc00cf505b33fa9bcu},
    {"huge_unit", {3e12, 1e14, 1e13, 2e14}, 0x329f3cc20dc9593fu, 0x329f3cc20dc9593fu},
    {"half_unit", {0.5, 100, 10, 50}, 0xf4402e5c86940f0au, 0x611610d8b1ca3809u},
    {"opening_rounds_down", {1, 100.005, 1, 2}, 0xf9f6d602ee78c61eu, 0xf9f6d602ee78c61eu},
    {"infinite_unit", {kInf, 100, 20, 100}, 0x6de85bb1daabeff5u, 0x6de85bb1daabeff5u},
    {"all_nan", {kNaN, kNaN, kNaN, kNaN}, 0xcd84c5e5324abf35u, 0xcd84c5e5324abf35u},
    {"vast_amounts", {1e300, 1e300, 1e300, 1e300}, 0x114798a061eac9acu, 0x114798a061eac9acu},
};

class ExactOddsSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(ExactOddsSignature, IsBitForBitTheSimulatorsFigures) {
  const SignatureCase& c = GetParam();
  const TableRules no_table{std::nullopt, false};
  EXPECT_EQ(signature(exact_odds(c.parameters)), c.cents);
  EXPECT_EQ(signature(exact_odds(c.parameters, no_table)), c.cents);
  EXPECT_EQ(signature(exact_odds_literal(c.parameters)), c.literal);
  EXPECT_EQ(signature(exact_odds_literal(c.parameters, no_table)), c.literal);
  EXPECT_EQ(exact_success_probability(c.parameters, no_table),
            exact_odds(c.parameters).success_probability);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactOddsSignature, ::testing::ValuesIn(kSignatures),
                         [](const auto& test) { return std::string(test.param.name); });

// Counts the draws a run makes.
class CountingSpins {
 public:
  explicit CountingSpins(std::uint64_t seed) : spins_(seed) {}
  int spin() {
    ++drawn_;
    return spins_.spin();
  }
  long long drawn() const { return drawn_; }

 private:
  SpinGenerator spins_;
  long long drawn_ = 0;
};

TEST(ExactOdds, FinalBalancesAndSpinsMatchTheLiteralSimulator) {
  const RunParameters parameters{0.15, 100, 30, 60};
  const ExactOdds odds = exact_odds(parameters);
  std::map<double, double> exact;
  for (const FinalBalance& final_balance : odds.distribution) {
    exact[final_balance.balance] = final_balance.probability;
  }

  constexpr int kRuns = 200000;
  CountingSpins spins(77);
  std::map<double, int> seen;
  double sum = 0.0;
  double sum_of_squares = 0.0;
  for (int i = 0; i < kRuns; ++i) {
    const long long before = spins.drawn();
    ++seen[simulate_literal(parameters, spins).final_balance];
    const auto drawn = static_cast<double>(spins.drawn() - before);
    sum += drawn;
    sum_of_squares += drawn * drawn;
  }
  // Every simulated balance is one the odds know, at its expected frequency.
  for (const auto& [balance, count] : seen) {
    ASSERT_EQ(exact.count(balance), 1u) << "unexpected final balance " << balance;
  }
  for (const auto& [balance, p] : exact) {
    const double expected = kRuns * p;
    const int count = seen.count(balance) != 0 ? seen[balance] : 0;
    EXPECT_NEAR(count, expected, 4.5 * std::sqrt(expected * (1 - p)) + 1.0) << balance;
  }
  const double mean = sum / kRuns;
  const double spread = std::sqrt((sum_of_squares / kRuns - mean * mean) / kRuns);
  EXPECT_NEAR(mean, odds.expected_spins, 4.5 * spread);
}

TEST(ExactOdds, NonFiniteParametersFinishWithAWholeDistribution) {
  for (const RunParameters& parameters :
       {RunParameters{kInf, 100, 20, 100}, RunParameters{1, 100, kInf, 100},
        RunParameters{1, 100, 20, kInf}, RunParameters{kInf, 100, 20, kInf},
        RunParameters{-kInf, 100, 20, 100}, RunParameters{1, 100, kNaN, 100},
        RunParameters{1, -kInf, 20, 100}, RunParameters{1, 100, -kInf, 100},
        RunParameters{kNaN, kNaN, kNaN, kNaN}}) {
    const ExactOdds odds = exact_odds(parameters);
    double total = 0.0;
    for (const FinalBalance& final_balance : odds.distribution) {
      total += final_balance.probability;
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    // Where the answer is certain, every simulated run must give it.
    if (odds.success_probability == 0.0 || odds.success_probability == 1.0) {
      SpinGenerator spins(5);
      for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(simulate_literal(parameters, spins).reached_goal,
                  odds.success_probability == 1.0);
      }
    }
  }
}

// The exact search over scripted candidates.
struct ExactSearchCase {
  const char* name;
  std::vector<double> units;
  double initial_balance, goal, max_loss;
  std::size_t index;
  TableRules table{};
};

class ExactBaseUnitSearch : public ::testing::TestWithParam<ExactSearchCase> {};

TEST_P(ExactBaseUnitSearch, ChoosesTheFirstBestEligibleUnit) {
  const ExactSearchCase& c = GetParam();
  const ExactBaseUnitChoice choice =
      choose_base_unit_exactly(c.units, c.initial_balance, c.goal, c.max_loss, c.table);
  EXPECT_EQ(choice.index, c.index);
  const auto exact = [&](double unit) {
    return exact_success_probability({unit, c.initial_balance, c.goal, c.max_loss}, c.table);
  };
  const double unit = c.units[c.index];
  const double best = is_eligible(unit, c.initial_balance, c.goal, c.max_loss) ? exact(unit) : 0.0;
  EXPECT_EQ(choice.probability, best);
  for (double other : c.units) {
    if (is_eligible(other, c.initial_balance, c.goal, c.max_loss)) {
      EXPECT_LE(exact(other), best);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactBaseUnitSearch,
    ::testing::Values(
        // Units 1 and 2 lie within a point of each other, inside the estimate's noise.
        ExactSearchCase{"close_candidates", {0.1, 0.2, 0.5, 1, 2, 5}, 100, 20, 100, 4},
        ExactSearchCase{"none_eligible", {50, 60, 70}, 100, 20, 100, 0},
        ExactSearchCase{"all_hopeless", {500, 1, 2}, 100, 20, 0.5, 0},
        ExactSearchCase{"first_of_the_eligible", {0.1, 0.2, 0.5}, 1, 0.3, 1, 0},
        // Unit 2 is above the goal: its better odds (about 93.8% against 92.1%) do not count.
        ExactSearchCase{"ineligible_best_is_skipped", {2, 1}, 100, 1.5, 100, 1},
        ExactSearchCase{"tie_goes_first", {200, 0, -1}, 100, 0, 100, 1},
        // 2.5 is best at the simulator's table (71.5 %), 2 at a maximum of 20 (44.1 %),
        // and 1 at La Partage with a maximum of 8 (18.6 %), where 2.5 never plays.
        ExactSearchCase{"simulator_table", {2.5, 1, 2}, 100, 20, 100, 0},
        ExactSearchCase{"maximum_20", {2.5, 1, 2}, 100, 20, 100, 2, {20, false}},
        ExactSearchCase{"la_partage_maximum_8", {2.5, 1, 2}, 100, 20, 100, 1, {8, true}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ExactBaseUnitSearch, FailsOnAnEmptyList) {
  EXPECT_THROW(choose_base_unit_exactly({}, 100, 20, 100), NoBaseUnits);
}

}  // namespace
}  // namespace quintara
