/*
 * Runs check_chip_split over a table of splits and stakes, expecting either a normal return or a
 * RefusedChipSplit. Each row of kSplits becomes one named test through the instantiation at the
 * end. The shared test body covers both outcomes: returning means the split may be placed, while a
 * refusal must carry the row's reason and the figures that go with it.
 */
#include "live/chip_split.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quintara {
namespace {

using Reason = RefusedChipSplit::Reason;

struct SplitCase {
  const char* name;
  std::vector<ChipStack> split;
  double stake;
  std::optional<Reason> refused;  // nothing when the split may be placed
  // Position in `split` of the stack at fault, compared only for reasons other than
  // more_than_stake; rows that leave it out expect 0.
  std::size_t entry = 0;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A total is the sum of chip value times count: the first row gives 0.5 + 2 * 0.2 + 0.1 = 1.0, its
// stake. The last row gives 3 - 2 = 1, also its stake, so a check of the total alone would accept
// it.
const SplitCase kSplits[] = {
    {"TheStakeInChips", {{0, 0.5, 1}, {1, 0.2, 2}, {2, 0.1, 1}}, 1.0, std::nullopt},
    {"HalfACentOver", {{0, 1.005, 1}}, 1.0, std::nullopt},
    {"LessThanTheStake", {{0, 0.5, 1}}, 1.0, std::nullopt},
    {"NoChips", {}, 0.0, std::nullopt},
    {"AChipNotClicked", {{0, 5.0, 0}, {1, 1.0, 1}}, 1.0, std::nullopt},
    {"MoreThanHalfACentOver",
     {{0, 0.5, 1}, {1, 0.25, 2}, {2, 0.006, 1}},
     1.0,
     Reason::more_than_stake},
    {"TwiceTheStake", {{0, 2.0, 1}}, 1.0, Reason::more_than_stake},
    {"CountsBeyondAnyTable", {{0, 1.0, std::int64_t{1} << 62}}, 1.0, Reason::more_than_stake},
    {"ChipsForAStakeOfZero", {{0, 0.1, 1}}, 0.0, Reason::more_than_stake},
    {"AChipOfZero", {{0, 1.0, 0}, {1, 0.0, 1}}, 1.0, Reason::chip_not_positive, 1},
    {"ANegativeChip", {{0, -1.0, 0}}, 1.0, Reason::chip_not_positive},
    {"ANaNChip", {{0, kNaN, 1}}, 1.0, Reason::chip_not_positive},
    {"AnInfiniteChip", {{0, kInfinity, 0}}, 1.0, Reason::chip_not_positive},
    {"ANegativeCountThatWouldHideAnotherChip",
     {{0, 1.0, 3}, {1, 1.0, -2}},
     1.0,
     Reason::count_below_zero,
     1},
};

class ChipSplitCase : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ChipSplitCase, IsPlacedOrRefusedWithItsReason) {
  const SplitCase& c = GetParam();
  try {
    check_chip_split(c.split, c.stake);
    EXPECT_FALSE(c.refused) << "placed";
  } catch (const RefusedChipSplit& refused) {
    // An ASSERT rather than an EXPECT, because the next line dereferences c.refused.
    ASSERT_TRUE(c.refused) << "refused: " << refused.what();
    EXPECT_EQ(refused.reason(), *c.refused);
    if (refused.reason() == Reason::more_than_stake) {
      EXPECT_GT(refused.total(), c.stake + kSplitTolerance);
      EXPECT_EQ(refused.stake(), c.stake);
    } else {
      EXPECT_EQ(refused.entry(), c.entry);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ChipSplit, ChipSplitCase, ::testing::ValuesIn(kSplits),
                         [](const ::testing::TestParamInfo<SplitCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace quintara
