// The exact odds at a table against the live run itself, played on a seeded wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "live/live_run.hpp"
#include "odds/exact_odds.hpp"
#include "simulation/wheel/spin_generator.hpp"
#include "spinning_table.hpp"
#include "table_cases.hpp"

namespace quintara {
namespace {

using testing::PlayedRun;
using testing::RulesCase;
using testing::SpinningTable;

// Both the counts and the means divide or scale by this number, so the loop below must play
// exactly this many runs.
constexpr int kRuns = 100000;
constexpr double kTolerance = 4.5;  // standard errors

// A count of `runs` draws that each happen with probability `p` lies within the
// tolerance of its mean; an impossible event never happens.
void expect_count(long long count, double p, const std::string& what) {
  // An impossible event needs its own check, since the slack of 1.0 below would let one occurrence
  // pass.
  if (p == 0.0) {
    EXPECT_EQ(count, 0) << what;
    return;
  }
  // Standard deviation of a binomial count. With p = 0.5 it is sqrt(25000), about 158, so a count
  // may stray about 712 from 50000. The extra 1.0 leaves room where the spread is close to zero.
  const double spread = std::sqrt(kRuns * p * (1 - p));
  EXPECT_NEAR(static_cast<double>(count), kRuns * p, kTolerance * spread + 1.0)
      << what << ": exact " << p;
}

// The sample mean of a per-run figure lies within the tolerance of the exact mean.
class Mean {
 public:
  void add(double value) {
    sum_ += value;
    sum_of_squares_ += value * value;
  }
  void expect_near(double exact, const std::string& what) const {
    const double mean = sum_ / kRuns;
    // The mean of the squares less the square of the mean is the variance of one run; dividing by
    // kRuns again gives the squared standard error of the mean.
    const double spread = std::sqrt((sum_of_squares_ / kRuns - mean * mean) / kRuns);
    EXPECT_NEAR(mean, exact, kTolerance * spread + 1e-12) << what;
  }

 private:
  double sum_ = 0.0;
  double sum_of_squares_ = 0.0;
};

class LiveRunAtATable : public ::testing::TestWithParam<RulesCase> {};

TEST_P(LiveRunAtATable, AgreesWithTheExactOddsWithinNoise) {
  const RulesCase& c = GetParam();
  const ExactOdds odds = exact_odds(c.parameters, c.table);
  std::map<double, double> exact;
  for (const FinalBalance& final_balance : odds.distribution) {
    exact[final_balance.balance] = final_balance.probability;
  }

  SpinGenerator wheel(20270305);
  std::map<double, long long> balances;
  std::map<PlayedRun::End, long long> ends;
  std::map<std::string, long long> outcomes;
  long long successes = 0;
  Mean spins;
  Mean booked;
  Mean staked;
  for (int i = 0; i < kRuns; ++i) {
    SpinningTable table(wheel, c.table, c.parameters);
    try {
      LiveRun(table, table, c.parameters, false, [] {
        return std::string("odds@example.test");
      }).play();
    } catch (const testing::StakeRefused&) {
      // The table ended the run; it noted how.
    }
    const PlayedRun& run = table.played();
    ++balances[run.final_balance];
    ++ends[run.end];
    ++outcomes[run.outcome];
    successes += run.final_balance >= c.parameters.goal_line() ? 1 : 0;
    spins.add(static_cast<double>(run.results_read));
    booked.add(static_cast<double>(run.results_after_start));
    staked.add(run.staked);
  }

  // Every balance the live run's book ends on is one the odds know, to the bit.
  for (const auto& [balance, count] : balances) {
    ASSERT_EQ(exact.count(balance), 1u) << "unexpected final balance " << balance;
  }
  for (const auto& [balance, p] : exact) {
    expect_count(balances.count(balance) != 0 ? balances[balance] : 0, p,
                 "final balance " + std::to_string(balance));
  }
  expect_count(successes, odds.success_probability, "reaching the goal");
  expect_count(ends[PlayedRun::End::goal], odds.end_reasons.goal, "goal");
  expect_count(ends[PlayedRun::End::loss_limit], odds.end_reasons.loss_limit, "loss limit");
  expect_count(ends[PlayedRun::End::table_max], odds.end_reasons.table_max, "table maximum");
  expect_count(ends[PlayedRun::End::plan_end], odds.end_reasons.plan_end, "plan end");
  expect_count(ends[PlayedRun::End::uncovered], odds.end_reasons.uncovered, "stake not covered");
  expect_count(outcomes["Won"], odds.outcomes.won, "Won");
  expect_count(outcomes["Lost"], odds.outcomes.lost, "Lost");
  expect_count(outcomes["Tied"], odds.outcomes.tied, "Tied");
  expect_count(outcomes["Table Limit"], odds.outcomes.table_limit, "Table Limit");
  EXPECT_EQ(outcomes["Won"] + outcomes["Lost"] + outcomes["Tied"] + outcomes["Table Limit"], kRuns)
      << "an outcome text the odds do not know";
  spins.expect_near(odds.expected_spins, "results read");
  booked.expect_near(odds.expected_played_spins, "spins booked");
  staked.expect_near(odds.expected_staked, "staked");

  const EndReasons& e = odds.end_reasons;
  EXPECT_NEAR(e.goal + e.loss_limit + e.table_max + e.plan_end + e.uncovered, 1.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveRunAtATable, ::testing::ValuesIn(testing::kRulesCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quintara
