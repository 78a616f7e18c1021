// How rounding to cents behaves over a range of balances too large for a double to hold
// cents, found from one period of it.
//
// Where every double of a range lies the same distance u from the next, and a hundred
// times each lies the same distance U from the next, rounding to cents repeats along the
// range: moving a balance by 50 * max(U, 1) / 100 moves its rounding by the same, since
// each of the three steps (the product rounded to U, the whole number, the quotient
// rounded to u) rounds to a uniform grid, ties to even, that the move shifts by an even
// number of its own steps. So the most one rounding moves a double of the range, and
// whether rounding a rounded balance leaves it, are known from the doubles of one period.
#pragma once

#include <optional>

namespace quintara {

// What one rounding to cents does to the doubles of a range.
struct RangeRounding {
  // The distance from one double of the range to the next.
  double spacing = 0.0;
  // The most one rounding to cents moves a double of the range.
  double largest_move = 0.0;
  // Whether rounding a balance rounded to cents leaves it where it is.
  bool rounded_stay = false;
};

// The rounding over [low, high] and everything within 128 spacings and a unit of it, or
// nothing where those doubles, or a hundred times them, do not lie evenly spaced, or the
// period is too long to be worth walking.
std::optional<RangeRounding> rounding_over_range(double low, double high);

}  // namespace quintara
