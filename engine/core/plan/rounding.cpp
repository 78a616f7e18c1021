#include "plan/rounding.hpp"

#include <cstdio>
#include <cstdlib>

namespace quintara {

namespace {

// Below this size the product by 100 and its exact error are both doubles, and whole
// cents are exact integers in a double.
constexpr double kSmallAmount = 1e13;

}  // namespace

double round_opening_balance_by_text(double amount) {
  // printf formats the exact binary value and rounds it half to even; strtod reads the
  // two-decimal text back correctly rounded. The largest double needs 309 digits.
  char text[400];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return std::strtod(text, nullptr);
}

double round_opening_balance(double amount) {
  if (!std::isfinite(amount)) {
    return amount;
  }
  // From 2^46 on, neighbouring doubles lie 2^-6 or more apart, more than a cent: the
  // amount is the double nearest its own rounding to cents, which lies within half a cent.
  constexpr double kCoarserThanCents = 70368744177664.0;  // 2^46
  if (!(std::fabs(amount) < kCoarserThanCents)) {
    return amount;
  }
  if (!(std::fabs(amount) < kSmallAmount)) {
    return round_opening_balance_by_text(amount);
  }
  // amount * 100 is exactly product + error. Only when the product lies on a half does
  // the error decide the side; elsewhere it is far too small to cross one.
  const double product = amount * 100.0;
  const double error = std::fma(amount, 100.0, -product);
  double cents = std::nearbyint(product);
  const double fraction = product - cents;
  if (fraction == 0.5 && error > 0) {
    cents += 1;
  } else if (fraction == -0.5 && error < 0) {
    cents -= 1;
  }
  return cents / 100.0;
}

}  // namespace quintara
