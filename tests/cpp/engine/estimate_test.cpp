#include "simulation/estimate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "simulation/analysis.hpp"
#include "simulation/base_unit_search.hpp"
#include "simulation/fast_simulator.hpp"
#include "simulation/interleaved_runs.hpp"
#include "simulation/simulator.hpp"
#include "simulation/split_spin_generator.hpp"
#include "simulation/state_table.hpp"

namespace quintara {
namespace {

TEST(Estimate, IsCertainOrHopelessAtTheEdges) {
  SpinGenerator spins(5);
  EXPECT_EQ(estimate_percentage({1, 100, 0, 100}, spins), 100.0);
  EXPECT_EQ(estimate_percentage({1, 100, 10, 0.5}, spins), 0.0);
}

TEST(Estimate, IsAWholeNumberOfHundredthsOfAPercent) {
  SpinGenerator spins(11);
  for (const RunParameters& parameters :
       {RunParameters{1, 100, 20, 100}, RunParameters{0.5, 50, 5, 40},
        RunParameters{2, 100, 20, 100}}) {
    const double percentage = estimate_percentage(parameters, spins);
    const double hundredths = percentage * 100.0;
    EXPECT_EQ(hundredths, std::nearbyint(hundredths)) << percentage;
    EXPECT_GT(percentage, 0.0);
    EXPECT_LT(percentage, 100.0);
  }
}

// Every run started is counted and no other: where every run reaches the goal the count
// is the number of runs asked for, whatever that is against the walk's eight lanes.
TEST(Estimate, CountsExactlyTheRunsAskedFor) {
  SpinGenerator spins(3);
  for (int runs : {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 255, 256, 257, 10000}) {
    EXPECT_EQ(count_successes({1, 100, 0, 100}, spins, runs), runs);
    EXPECT_EQ(count_successes({1, 100, 10, 0.5}, spins, runs), 0);
  }
  EXPECT_EQ(count_successes({1, 100, 20, 100}, spins, -5), 0);
}

// A long count reports its progress in order, and reporting draws nothing: the count is
// the same without it, on the state table and on literal runs alike. A report that throws
// stops the count.
TEST(Estimate, ReportsProgressWithoutChangingTheCount) {
  constexpr int kRuns = 3 * kProgressInterval + 5;
  for (const RunParameters& parameters :
       {RunParameters{1, 100, 20, 100}, RunParameters{1, 1e300, 20, 100}}) {
    std::vector<int> reports;
    SpinGenerator reported(9);
    SpinGenerator quiet(9);
    const int count = count_successes(parameters, reported, kRuns,
                                      [&](int started) { reports.push_back(started); });
    EXPECT_EQ(count_successes(parameters, quiet, kRuns), count);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_GE(reports.front(), kProgressInterval);
    EXPECT_LE(reports.back(), kRuns);

    struct Stop {};
    SpinGenerator stopped(9);
    EXPECT_THROW(count_successes(parameters, stopped, kRuns, [](int) { throw Stop{}; }), Stop);
  }
}

// A seeded generator replays its estimate; the kernel that draws the results does not
// change it; beyond exact cents the estimate plays literal runs, and still ends.
TEST(Estimate, IsReproducibleForASeedOnEitherKernelAndFinishesBeyondExactCents) {
  const RunParameters parameters{0.125, 50.005, 7.5, 33.3};
  SpinGenerator first(3);
  SpinGenerator second(3);
  const int count = count_successes(parameters, first, kRepetitions);
  EXPECT_EQ(count_successes(parameters, second, kRepetitions), count);
  EXPECT_EQ(first, second);

  const auto table = StateTable::build(*FastSimulator::prepare(parameters));
  ASSERT_TRUE(table.has_value());
  std::vector<int> counts;
  for (SpinKernel kernel : {SpinKernel::portable, SpinKernel::avx2}) {
    SpinGenerator parent(3);
    SplitSpinGenerator wheel(parent, kernel);
    counts.push_back(count_interleaved(*table, wheel, kRepetitions));
  }
  EXPECT_EQ(counts[0], count);
  EXPECT_EQ(counts[1], count);

  SpinGenerator spins(3);
  EXPECT_GT(estimate_percentage({1, 1e13, 20, 100}, spins), 50.0);
  EXPECT_EQ(estimate_percentage({std::nan(""), 100, 20, 100}, spins), 0.0);
}

// The least time of a few tries at `work`, in seconds: the least is what the work itself
// costs, whatever else the machine is doing.
template <class Work>
double least_seconds(Work&& work) {
  double least = 1e9;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    work();
    least = std::min(
        least, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return least;
}

// Rounding a huge opening balance goes through 300 digits of text; an estimate must do it
// once, not once per run. A run at 1e300 ends on its first spin, so its estimate costs far
// less than one at ordinary amounts on the same literal path, unless it rounds every time.
TEST(Estimate, WorksOutTheLiteralPathsConstantsOncePerEstimate) {
  SpinGenerator spins(17);
  int successes = 0;
  const double huge = least_seconds([&] {
    successes = count_successes({1, 1e300, 20, 100}, spins, 2000);
  });
  EXPECT_EQ(successes, 2000);
  const RunParameters ordinary{1, 100, 20, 100};
  const double literal = least_seconds([&] {
    for (int i = 0; i < 2000; ++i) {
      successes += simulate_literal(ordinary, spins).reached_goal ? 1 : 0;
    }
  });
  EXPECT_LT(huge, literal) << "huge " << huge << " s, ordinary literal " << literal << " s";
}

// The base-unit search over scripted candidates.
struct SearchCase {
  const char* name;
  std::vector<double> units;
  double initial_balance, goal, max_loss;
  std::size_t index;
  bool zero;  // the chosen percentage is 0.0
};

class BaseUnitSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(BaseUnitSearch, ChoosesTheFirstBestEligibleUnit) {
  const SearchCase& c = GetParam();
  SpinGenerator spins(99);
  const BaseUnitChoice choice =
      choose_base_unit(c.units, c.initial_balance, c.goal, c.max_loss, spins);
  EXPECT_EQ(choice.index, c.index);
  EXPECT_EQ(choice.percentage == 0.0, c.zero) << choice.percentage;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseUnitSearch,
    ::testing::Values(
        // Nothing eligible: the first candidate with 0.0.
        SearchCase{"none_eligible", {50, 60, 70}, 100, 20, 100, 0, true},
        // All estimates 0.0 behind an ineligible first: still the first.
        SearchCase{"all_hopeless", {500, 1, 2}, 100, 20, 0.5, 0, true},
        // A unit equal to the goal, the balance and the loss limit is eligible; goal 0.3
        // with a 0.3 unit reaches it on any first win, so it beats nothing.
        SearchCase{"equal_is_eligible", {0.3}, 0.3, 0.3, 0.3, 0, false},
        // A later unit with a better estimate beats an earlier eligible one: 0.1 cannot
        // gain 20 within one run, 1 reaches it about seven times in ten.
        SearchCase{"later_is_better", {0.1, 1}, 100, 20, 100, 1, false},
        // Goal 0 makes every eligible unit (here 0 and -1) certain: the first one wins the tie.
        SearchCase{"tie_goes_first", {200, 0, -1}, 100, 0, 100, 1, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(BaseUnitSearch, SkipsIneligibleUnitsAndFailsOnAnEmptyList) {
  EXPECT_FALSE(is_eligible(0.5, 1, 0.3, 1));
  EXPECT_TRUE(is_eligible(0.2, 1, 0.3, 1));
  EXPECT_FALSE(is_eligible(std::nan(""), 1, 1, 1));
  SpinGenerator spins(1);
  EXPECT_THROW(choose_base_unit({}, 100, 20, 100, spins), NoBaseUnits);
}

}  // namespace
}  // namespace quintara
