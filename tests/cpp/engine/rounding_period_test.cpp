#include "odds/rounding_period.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "plan/rounding.hpp"

namespace quintara {
namespace {

// What one period tells must hold for every double of the range: checked on every double
// at both ends (where a range leaves a spacing first) and on many drawn between them.
TEST(RangeRounding, OnePeriodTellsWhatRoundingDoesAlongTheWholeRange) {
  const struct {
    double low;
    double high;
  } ranges[] = {
      {1.2e13 - 3e4, 1.2e13 + 3e4},
      {2e13, 2.1e13},
      {1e14 - 1e5, 1e14 + 1e5},
      {6e14, 6.5e14},
      {1e15 - 2e4, 1e15 + 2e4},
      // Up to the last double before a hundred times it gains a spacing.
      {1.3e15, std::nextafter(std::ldexp(1.0, 57) / 100.0, 0.0) - 2000.0},
      {2e15, 2.2e15},
      {1e17 - 1e6, 1e17 + 1e6},
      {1e300, 1.0000001e300},
  };
  std::mt19937_64 draws(26);
  for (const auto& range : ranges) {
    const auto rounding = rounding_over_range(range.low, range.high);
    ASSERT_TRUE(rounding) << range.low;
    double largest_seen = 0.0;
    const auto check = [&](double value) {
      const double rounded = round_cents(value);
      const double move = std::fabs(rounded - value);
      largest_seen = std::max(largest_seen, move);
      EXPECT_LE(move, rounding->largest_move) << value;
      if (rounding->rounded_stay) {
        EXPECT_EQ(round_cents(rounded), rounded) << value;
      }
      EXPECT_EQ(std::nextafter(value, INFINITY) - value, rounding->spacing) << value;
    };
    double up = range.low;
    double down = range.high;
    for (int i = 0; i < 2000;
         ++i, up = std::nextafter(up, INFINITY), down = std::nextafter(down, 0.0)) {
      check(up);
      check(down);
    }
    std::uniform_real_distribution<double> between(range.low, range.high);
    for (int i = 0; i < 20000; ++i) {
      check(between(draws));
    }
    // The largest move is one that rounding makes, not a bound above it.
    EXPECT_EQ(largest_seen, rounding->largest_move) << range.low;
  }
}

TEST(RangeRounding, RangesWhereRoundingDoesNotRepeatAreRefused) {
  const double two_to_the_50 = std::ldexp(1.0, 50);
  const double product_edge = std::ldexp(1.0, 57) / 100.0;
  const struct {
    const char* what;
    double low;
    double high;
  } refused[] = {
      {"across a power of two", two_to_the_50 - 1e4, two_to_the_50 + 1e4},
      {"within the margin below a power of two", two_to_the_50 - 10.0, two_to_the_50 - 9.0},
      {"a hundred times across a power of two", product_edge - 1e4, product_edge + 1e4},
      {"spacings finer than cents", 100.0, 200.0},
      {"below the cents flow's reach", 1e12, 1e12 + 1.0},
      {"negative", -1e15 - 1.0, -1e15},
      {"zero", 0.0, 1e15},
      {"upside down", 1e15 + 1.0, 1e15},
      {"NaN", std::nan(""), 1e15},
      {"infinite", 1e15, INFINITY},
  };
  for (const auto& range : refused) {
    EXPECT_FALSE(rounding_over_range(range.low, range.high)) << range.what;
  }
}

}  // namespace
}  // namespace quintara
