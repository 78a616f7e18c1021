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

// Two-decimal rounding of a stake or a balance change.
inline double round_cents(double amount) noexcept {
  return std::nearbyint(amount * 100.0) / 100.0;
}

// Two-decimal rounding of the opening balance, correctly rounded from the exact value,
// ties to even; non-finite values pass through.
double round_opening_balance(double amount);

// The same through decimal text: slower, for amounts of any size.
double round_opening_balance_by_text(double amount);

}  // namespace quintara
