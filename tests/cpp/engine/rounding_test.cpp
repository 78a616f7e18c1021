#include "plan/rounding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plan/plan.hpp"
#include "simulation/simulator.hpp"
#include "simulation/spin_generator.hpp"

namespace quintara {
namespace {

struct RoundingCase {
  double amount;
  double cents;    // rint(x * 100) / 100
  double opening;  // from the exact value of the double
};

class Rounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(Rounding, StakesRoundTheProductAndTheOpeningBalanceRoundsTheExactValue) {
  const RoundingCase& c = GetParam();
  EXPECT_EQ(round_cents(c.amount), c.cents) << c.amount;
  EXPECT_EQ(round_opening_balance(c.amount), c.opening) << c.amount;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rounding,
    ::testing::Values(RoundingCase{2.675, 2.68, 2.67}, RoundingCase{1.115, 1.12, 1.11},
                      RoundingCase{0.125, 0.12, 0.12}, RoundingCase{0.375, 0.38, 0.38},
                      RoundingCase{100.005, 100.0, 100.0}, RoundingCase{-2.675, -2.68, -2.67},
                      RoundingCase{100.0, 100.0, 100.0}, RoundingCase{0.0, 0.0, 0.0},
                      RoundingCase{1e300, 1e300, 1e300}));

TEST(Rounding, OpeningBalanceAgreesWithTheDecimalTextOfTheExactValue) {
  SpinGenerator bits(77);
  for (int i = 0; i < 200000; ++i) {
    // Amounts with three to five decimals, where halves of a cent are common, and
    // amounts of every size.
    const auto whole = static_cast<double>(bits.next() % 100000000);
    const double scale = i % 3 == 0 ? 1000.0 : i % 3 == 1 ? 100000.0 : 1.0;
    const double amount = (i % 2 == 0 ? whole : -whole) / scale;
    ASSERT_EQ(round_opening_balance(amount), round_opening_balance_by_text(amount)) << amount;
    const double any = std::ldexp(static_cast<double>(bits.next() >> 11), -60 + i % 100);
    ASSERT_EQ(round_opening_balance(any), round_opening_balance_by_text(any)) << any;
  }
}

TEST(Rounding, PassesNonFiniteValuesThrough) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(round_opening_balance(inf), inf);
  EXPECT_EQ(round_opening_balance(-inf), -inf);
  EXPECT_TRUE(std::isnan(round_opening_balance(std::nan(""))));
  EXPECT_TRUE(std::isnan(round_cents(std::nan(""))));
}

TEST(Rounding, StakesComeFromTheBaseUnitNotThePreviousStake) {
  EXPECT_EQ(stake_for(Plan{9, 10, Colour::none}, 0.15), 9.15);
  EXPECT_EQ(stake_for(Plan{1, 0, Colour::none}, 0.125), 0.12);
  EXPECT_EQ(stake_for(Plan{3, 1, Colour::none}, 2.0), 6.0);
}

}  // namespace
}  // namespace quintara
