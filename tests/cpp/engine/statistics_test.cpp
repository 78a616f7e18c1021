// Statistical checks of the estimate and of its wheel. Each runs in a few seconds at most
// in the ordinary test run; with QUINTARA_LONG_STATISTICS set (`make stat`) the same
// checks run on far more runs and results. Every stream is seeded, so a check passes or
// fails the same way each time; the limits are wide enough that a sound generator and
// count fail them about once in ten thousand seeds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "odds/exact_odds.hpp"
#include "simulation/runs/estimate.hpp"
#include "simulation/runs/interleaved_runs.hpp"
#include "simulation/tables/state_table.hpp"
#include "simulation/wheel/split_spin_generator.hpp"

namespace quintara {
namespace {

// `quick` in the ordinary test run, `full` under `make stat`.
std::size_t sized(std::size_t quick, std::size_t full) {
  const char* long_run = std::getenv("QUINTARA_LONG_STATISTICS");
  return long_run != nullptr && *long_run != '\0' ? full : quick;
}

// The chi-square value that `degrees` degrees of freedom exceed with probability 1e-4,
// by the Wilson-Hilferty cube-root approximation.
double chi_square_limit(double degrees) {
  constexpr double kUpperQuantile = 3.719;  // of the standard normal at 1e-4
  const double spread = 2.0 / (9.0 * degrees);
  return degrees * std::pow(1.0 - spread + kUpperQuantile * std::sqrt(spread), 3.0);
}

double chi_square(const std::vector<double>& counts, double expected) {
  double sum = 0.0;
  for (double count : counts) {
    sum += (count - expected) * (count - expected) / expected;
  }
  return sum;
}

std::vector<std::uint8_t> wheel_results(std::uint64_t seed, std::size_t count) {
  SpinGenerator parent(seed);
  SplitSpinGenerator wheel(parent);
  std::vector<std::uint8_t> results(count);
  wheel.fill(results.data(), count);
  return results;
}

// Results one by one, and pairs of results a few places apart, are as often as chance
// says. The lags cover neighbours within one draw (4 apart in a round), the two halves of
// a word, the lanes of the estimate's walk (8 apart) and whole rounds (32 apart).
TEST(Statistics, WheelResultsAndPairsPassChiSquare) {
  const std::size_t count = sized(std::size_t{1} << 21, std::size_t{1} << 27);
  const std::vector<std::uint8_t> results = wheel_results(123456789, count);
  std::vector<double> singles(37);
  for (std::uint8_t result : results) {
    ++singles[result];
  }
  const double single = chi_square(singles, static_cast<double>(count) / 37.0);
  EXPECT_LT(single, chi_square_limit(36)) << "single results over " << count;
  std::printf("%zu results: chi-square %.1f of 36 degrees of freedom (limit %.1f)\n", count, single,
              chi_square_limit(36));

  for (std::size_t lag : {1u, 2u, 3u, 4u, 5u, 8u, 16u, 31u, 32u, 33u}) {
    std::vector<double> pairs(37 * 37);
    for (std::size_t i = 0; i + lag < count; ++i) {
      ++pairs[results[i] * 37u + results[i + lag]];
    }
    const double value = chi_square(pairs, static_cast<double>(count - lag) / (37.0 * 37.0));
    EXPECT_LT(value, chi_square_limit(37 * 37 - 1)) << "pairs " << lag << " apart";
    std::printf("pairs %2zu apart: chi-square %.1f of 1368 (limit %.1f)\n", lag, value,
                chi_square_limit(37 * 37 - 1));
  }
}

// The mean and the variance of many estimates of `runs` runs each.
struct Spread {
  double mean = 0.0;
  double variance = 0.0;
};

// `estimates` shares of successes out of `runs`, each from `count(runs)`.
template <class Count>
Spread spread_of_estimates(std::size_t estimates, int runs, Count&& count) {
  double sum = 0.0;
  double sum_of_squares = 0.0;
  for (std::size_t i = 0; i < estimates; ++i) {
    const double share = count(runs) / static_cast<double>(runs);
    sum += share;
    sum_of_squares += share * share;
  }
  const auto n = static_cast<double>(estimates);
  return {sum / n, (sum_of_squares - sum * sum / n) / (n - 1)};
}

struct StatisticsCase {
  const char* name;
  RunParameters parameters;
};

const StatisticsCase kCases[] = {
    {"unit_1", {1, 100, 20, 100}},
    {"unit_2", {2, 100, 20, 100}},
    {"unit_5", {5, 100, 20, 100}},
    {"rounded_stakes", {0.125, 50, 2, 10}},
    {"odd_cents", {0.15, 100, 2, 6}},
    {"negative_unit", {-1, 100, 20, 100}},
    {"opening_rounds", {2.675, 50.005, 7.5, 33.3}},
    {"small_amounts", {0.07, 2.675, 0.33, 2}},
    {"thirds", {0.33, 100.01, 3.3, 9.9}},
    {"large_amounts", {1e6, 1e8, 1e7, 1e8}},
    {"one_short_ending", {1, 100, 1, 1}},
};

class EstimateStatistics : public ::testing::TestWithParam<StatisticsCase> {};

// Estimates of 10000 runs: their mean is the exact probability within 4.5 standard
// errors, and (with enough of them to tell) their variance the binomial one within 10 %.
TEST_P(EstimateStatistics, TenThousandRunEstimatesCentreOnTheExactOdds) {
  const StatisticsCase& c = GetParam();
  const double p = exact_success_probability(c.parameters);
  ASSERT_GT(p, 0.0);
  ASSERT_LT(p, 1.0);
  const std::size_t estimates = sized(100, 5000);
  SpinGenerator spins(20261222);
  const Spread spread = spread_of_estimates(estimates, kRepetitions, [&](int runs) {
    return count_successes(c.parameters, spins, runs);
  });
  const double runs = static_cast<double>(estimates) * kRepetitions;
  const double standard_error = std::sqrt(p * (1 - p) / runs);
  const double variance_ratio = spread.variance / (p * (1 - p) / kRepetitions);
  EXPECT_NEAR(spread.mean, p, 4.5 * standard_error) << "over " << runs << " runs";
  if (estimates >= 1000) {
    EXPECT_NEAR(variance_ratio, 1.0, 0.10);
  }
  std::printf(
      "%s: exact %.6f, mean of %zu estimates %.6f (%+.2f standard errors), variance "
      "%.3f of the binomial\n",
      c.name, p, estimates, spread.mean, (spread.mean - p) / standard_error, variance_ratio);
}

// Estimates of a few runs each, down to fewer than the walk's lanes: counting the first
// runs to finish instead of the first started would favour the short runs by a wide
// margin here, and runs that shared spins would spread the counts wider than binomial.
TEST_P(EstimateStatistics, SmallEstimatesCountTheRunsStartedFirst) {
  const StatisticsCase& c = GetParam();
  const double p = exact_success_probability(c.parameters);
  const auto table = CountingTable::build(*FastSimulator::prepare(c.parameters));
  ASSERT_TRUE(table.has_value());
  SpinGenerator parent(7);
  SplitSpinGenerator wheel(parent);
  for (int runs : {5, 16, 50}) {
    const std::size_t estimates = sized(20000, 400000);
    const Spread spread = spread_of_estimates(
        estimates, runs, [&](int n) { return count_interleaved(*table, wheel, n); });
    const double total = static_cast<double>(estimates) * runs;
    const double standard_error = std::sqrt(p * (1 - p) / total);
    const double variance_ratio = spread.variance / (p * (1 - p) / runs);
    EXPECT_NEAR(spread.mean, p, 4.5 * standard_error) << runs << " runs";
    EXPECT_NEAR(variance_ratio, 1.0, 0.10) << runs << " runs";
    std::printf(
        "%s, %zu estimates of %d runs: %+.2f standard errors, variance %.3f of the "
        "binomial\n",
        c.name, estimates, runs, (spread.mean - p) / standard_error, variance_ratio);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EstimateStatistics, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quintara
