/*
 * Checks the staking plan on its own: its stake table, the colours of the wheel, and how a
 * position moves from spin to spin. A position is a line, which counts booked reds, and a column,
 * which counts booked blacks. The first coloured result starts it; after that the covered colour
 * is chosen before the result is booked, and the new position gives the next stake until either
 * count reaches 11.
 */
#include "plan/plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quintara {
namespace {

TEST(PlanTable, IsSymmetricWithAZeroDiagonalAndItsLargestStakeAtTheEnd) {
  int largest = 0;
  for (std::size_t i = 0; i < kStakeTable.size(); ++i) {
    for (std::size_t j = 0; j < kStakeTable.size(); ++j) {
      EXPECT_EQ(kStakeTable[i][j], kStakeTable[j][i]) << i << "," << j;
      largest = std::max(largest, kStakeTable[i][j]);
    }
    EXPECT_EQ(kStakeTable[i][i], 0);
  }
  EXPECT_EQ(largest, 61);
  // By the symmetry checked above, [10][9] holds the same stake.
  EXPECT_EQ(kStakeTable[9][10], 61);
  for (std::size_t j : {0u, 1u, 2u}) {
    EXPECT_EQ(kStakeTable[10][j], 0);
  }
}

TEST(PlanColours, SplitTheWheelIntoEighteenRedEighteenBlackAndTheZero) {
  int red = 0;
  int black = 0;
  for (int n = 0; n <= 36; ++n) {
    red += colour_of(n) == Colour::red;
    black += colour_of(n) == Colour::black;
  }
  // Two counts of 18 out of 37 numbers leave exactly one without a colour, which the next check
  // shows to be 0.
  EXPECT_EQ(red, 18);
  EXPECT_EQ(black, 18);
  EXPECT_EQ(colour_of(0), Colour::none);
  EXPECT_EQ(colour_of(14), Colour::red);
  EXPECT_EQ(colour_of(17), Colour::black);
  EXPECT_EQ(colour_of(22), Colour::black);
  // Numbers off the wheel get the same answer as the zero, not an error.
  EXPECT_EQ(colour_of(37), Colour::none);
  EXPECT_EQ(colour_of(-1), Colour::none);
}

TEST(PlanStart, SkipsZerosAndStartsOnTheFirstColour) {
  Plan plan;
  EXPECT_FALSE(plan.start(0));
  // A refused start leaves the plan ready to be started by a later result.
  EXPECT_FALSE(plan.start(0));
  EXPECT_TRUE(plan.start(5));
  EXPECT_EQ(plan.line, 1);
  EXPECT_EQ(plan.column, 0);
  EXPECT_EQ(plan.choose_colour(), Colour::red);
  EXPECT_EQ(plan.units(), 1);

  Plan black;
  EXPECT_TRUE(black.start(17));
  EXPECT_EQ(black.column, 1);
  EXPECT_EQ(black.choose_colour(), Colour::black);
}

// One booking from a position: the covered colour, the next position and the stake there.
struct BookingCase {
  int line, column, result;
  Colour covered;
  Booking booking;
  int next_line, next_column;
};

class PlanBooking : public ::testing::TestWithParam<BookingCase> {};

TEST_P(PlanBooking, MovesThePositionByTheOutcomeRule) {
  const BookingCase& c = GetParam();
  // The plan begins with no covered colour, so the booking below rests on what choose_colour()
  // picks: in these cases the side with the higher count, or none when they are level.
  Plan plan{c.line, c.column, Colour::none};
  EXPECT_EQ(plan.choose_colour(), c.covered);
  EXPECT_EQ(plan.book(c.result), c.booking);
  EXPECT_EQ(plan.line, c.next_line);
  EXPECT_EQ(plan.column, c.next_column);
}

// A loss is booked on the side opposite the covered colour, even for a zero: at (5, 10) black is
// covered, so 0 adds to the line and gives (6, 10). At (10, 1) the stake is 0, yet red is covered,
// unlike at a level position.
INSTANTIATE_TEST_SUITE_P(
    Rules, PlanBooking,
    ::testing::Values(
        // Level counts cover nothing: a zero is ignored, a colour is booked as its own win.
        BookingCase{1, 1, 0, Colour::none, Booking::ignored, 1, 1},
        BookingCase{1, 1, 17, Colour::none, Booking::win, 1, 2},
        BookingCase{1, 1, 22, Colour::none, Booking::win, 1, 2},
        // A zero counts against the covered colour, on the other side.
        BookingCase{3, 1, 0, Colour::red, Booking::loss, 3, 2},
        BookingCase{5, 10, 0, Colour::black, Booking::loss, 6, 10},
        BookingCase{3, 1, 2, Colour::red, Booking::loss, 3, 2},
        BookingCase{3, 1, 1, Colour::red, Booking::win, 4, 1},
        BookingCase{1, 4, 4, Colour::black, Booking::win, 1, 5},
        BookingCase{1, 4, 3, Colour::black, Booking::loss, 2, 4},
        // The zero-stake edge of the table still covers red.
        BookingCase{10, 1, 1, Colour::red, Booking::win, 11, 1},
        BookingCase{10, 2, 2, Colour::red, Booking::loss, 10, 3},
        BookingCase{9, 10, 2, Colour::black, Booking::win, 9, 11}));

TEST(PlanEnd, FiresWhenEitherSideBooksItsEleventhResult) {
  // The counts are not added together: 10 and 10 still go on, while 11 on one side ends the plan.
  EXPECT_FALSE((Plan{10, 10, Colour::none}.exhausted()));
  EXPECT_TRUE((Plan{11, 3, Colour::none}.exhausted()));
  EXPECT_TRUE((Plan{4, 11, Colour::none}.exhausted()));
}

TEST(PlanStakes, FollowTheTableAtTheDocumentedPositions) {
  // A red-covered loss at (3, 1) leads to (3, 2), so the stake falls from 3 units to 2 as the
  // counts draw closer.
  EXPECT_EQ((Plan{3, 1, Colour::none}.units()), 3);
  EXPECT_EQ((Plan{3, 2, Colour::none}.units()), 2);
  EXPECT_EQ((Plan{1, 2, Colour::none}.units()), 1);
  EXPECT_EQ((Plan{9, 10, Colour::none}.units()), 61);
  EXPECT_EQ((Plan{5, 10, Colour::none}.units()), 4);
}

}  // namespace
}  // namespace quintara
