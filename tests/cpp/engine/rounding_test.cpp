#include "plan/rounding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "plan/plan.hpp"
#include "simulation/play/simulator.hpp"
#include "simulation/wheel/spin_generator.hpp"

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
    if (i % 100 == 0) {
      // Up to the largest doubles, whole numbers all from 2^52 on.
      const double vast = std::ldexp(static_cast<double>(bits.next() >> 11), i / 100 % 971);
      ASSERT_EQ(round_opening_balance(-vast), round_opening_balance_by_text(-vast)) << -vast;
    }
  }
}

// The inline rounding to whole numbers is std::nearbyint's, bit for bit, and so the inline
// rounding to cents is round_cents': halves to even, the sign of a zero kept, at the edge
// of 2^52 where fractions end, and beyond it.
TEST(Rounding, RoundsToWholeNumbersAsTheCLibraryDoes) {
  const double edge = std::ldexp(1.0, 52);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values{0.0,
                             -0.0,
                             0.5,
                             1.5,
                             2.5,
                             -0.5,
                             -2.5,
                             0.49999999999999994,
                             -0.3,
                             edge - 0.5,
                             edge - 1.5,
                             edge,
                             edge + 1,
                             -edge + 0.5,
                             2 * edge + 2,
                             1e300,
                             inf,
                             -inf,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min()};
  SpinGenerator bits(91);
  for (int i = 0; i < 100000; ++i) {
    // Amounts of every size with fractions of a half and random bits below them.
    const double any = std::ldexp(static_cast<double>(bits.next() >> 11), -60 + i % 120);
    values.push_back(i % 2 == 0 ? any : -any);
    values.push_back(std::ldexp(static_cast<double>(bits.next() % 100000), -1 - i % 3));
  }
  const auto bits_of = [](double value) {
    std::uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
  };
  for (double value : values) {
    ASSERT_EQ(bits_of(nearest_whole(value)), bits_of(std::nearbyint(value))) << value;
    ASSERT_EQ(bits_of(round_cents_inline(value)), bits_of(round_cents(value))) << value;
  }
  EXPECT_TRUE(std::isnan(nearest_whole(std::nan(""))));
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
