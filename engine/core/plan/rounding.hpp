// The two ways the plan rounds money to cents.
//
// Stakes and balances are rounded in double arithmetic, rint(x * 100) / 100, ties to
// even on the product: 2.675 * 100 is exactly 267.5 in doubles, so 2.675 gives 2.68.
// The opening balance is rounded from the exact decimal value the double holds, as a
// careful reader of the caller's figure would: the double nearest 2.675 lies below it,
// so 2.675 opens at 2.67. The two differ only where the product by 100 crosses a half.
#pragma once

#include <cmath>

namespace quintara {

// The whole number nearest `value`, ties to even: std::nearbyint in the rounding mode
// the engine always runs in, without a call into the C library. Below 2^52, adding 2^52
// to the magnitude leaves no bits for its fraction, so the sum rounds it to a whole
// number and the subtraction is exact; larger magnitudes, the infinities and NaN are
// whole already, or stay what they are.
inline double nearest_whole(double value) noexcept {
  constexpr double kNoFraction = 4503599627370496.0;  // 2^52
  const double magnitude = std::fabs(value);
  if (!(magnitude < kNoFraction)) {
    return value;
  }
  return std::copysign((magnitude + kNoFraction) - kNoFraction, value);
}

// Two-decimal rounding of a stake or a balance change.
inline double round_cents(double amount) noexcept {
  return std::nearbyint(amount * 100.0) / 100.0;
}

// The same, bit for bit, with the whole number taken inline. On a chain of roundings that
// each wait for the one before, as in a run, it is the slower: the C library rounds with
// the processor's own instruction where there is one, and its call costs less than the
// sums here take. Where many roundings are independent, as in building a state table,
// no call is faster.
inline double round_cents_inline(double amount) noexcept {
  return nearest_whole(amount * 100.0) / 100.0;
}

// Two-decimal rounding of the opening balance, correctly rounded from the exact value,
// ties to even; non-finite values pass through.
double round_opening_balance(double amount);

// The same through decimal text: slower, for amounts of any size.
double round_opening_balance_by_text(double amount);

}  // namespace quintara
