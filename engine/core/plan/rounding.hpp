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
// the engine always runs in, without the call into the C library that std::nearbyint
// costs on processors the build cannot assume have a rounding instruction. Below 2^52,
// adding 2^52 to the magnitude leaves no bits for its fraction, so the sum rounds it
// to a whole number and the subtraction is exact; larger magnitudes, the infinities and
// NaN are whole already, or stay what they are.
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
  return nearest_whole(amount * 100.0) / 100.0;
}

// Two-decimal rounding of the opening balance, correctly rounded from the exact value,
// ties to even; non-finite values pass through.
double round_opening_balance(double amount);

// The same through decimal text: slower, for amounts of any size.
double round_opening_balance_by_text(double amount);

}  // namespace quintara
