#include "rounding.hpp"

#include <cstdio>
#include <cstdlib>

namespace quintara {

double round_opening_balance(double amount) {
  if (!std::isfinite(amount)) {
    return amount;
  }
  // printf formats the exact binary value and rounds it half to even; strtod reads the
  // two-decimal text back correctly rounded. The largest double needs 309 digits.
  char text[400];
  std::snprintf(text, sizeof text, "%.2f", amount);
  return std::strtod(text, nullptr);
}

}  // namespace quintara
