#include "simulation/runs/estimate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "simulation/play/fast_simulator.hpp"
#include "simulation/play/simulator.hpp"
#include "simulation/runs/analysis.hpp"
#include "simulation/runs/base_unit_search.hpp"
#include "simulation/runs/interleaved_runs.hpp"
#include "simulation/tables/state_table.hpp"
#include "simulation/wheel/split_spin_generator.hpp"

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
    // The double nearest to a whole number of hundredths, which times 100 need not be
    // whole itself (69.9 is 69.900000000000006).
    EXPECT_EQ(percentage, std::nearbyint(percentage * 100.0) / 100.0) << percentage;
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
// the same without it, on the cents rows and on the literal ones alike. A report that throws
// stops the count.
TEST(Estimate, ReportsProgressWithoutChangingTheCount) {
  constexpr int kRuns = 3 * kProgressInterval + 5;
  for (const RunParameters& parameters :
       {RunParameters{1, 100, 20, 100}, RunParameters{1, 1e15, 20, 100}}) {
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

// A seeded generator replays its estimate, and the kernel that draws the results does
// not change it, on the cents table and on the literal one beyond exact cents alike. A
// fixed seed gives a fixed count: any change to the order in which the walk takes its
// results shows here.
TEST(Estimate, IsReproducibleForASeedOnEveryKernel) {
  struct Case {
    RunParameters parameters;
    int count;
  };
  for (const Case& c : {Case{{1, 100, 20, 100}, 6997}, Case{{0.25, 10, 1, 5}, 6394},
                        Case{{1, 1e15, 20, 100}, 6767}}) {
    SpinGenerator first(1);
    SpinGenerator second(1);
    EXPECT_EQ(count_successes(c.parameters, first, kRepetitions), c.count);
    EXPECT_EQ(count_successes(c.parameters, second, kRepetitions), c.count);
    EXPECT_EQ(first, second);

    const auto fast = FastSimulator::prepare(c.parameters);
    const auto table =
        fast ? CountingTable::build(*fast) : CountingTable::build_literal(c.parameters);
    ASSERT_TRUE(table.has_value());
    for (SpinKernel kernel : kSpinKernels) {
      SpinGenerator parent(1);
      SplitSpinGenerator wheel(parent, kernel);
      EXPECT_EQ(count_interleaved(*table, wheel, kRepetitions), c.count)
          << spin_kernel_name(kernel);
    }
  }
  SpinGenerator spins(3);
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
