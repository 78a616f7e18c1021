#include "odds/rounding_period.hpp"

#include <algorithm>
#include <cmath>

#include "plan/rounding.hpp"

namespace quintara {

namespace {

// Longer periods are walked for no gain: they come with spacings fine enough for cents,
// where the cents flow takes the odds.
constexpr double kLongestPeriod = 256.0;

}  // namespace

std::optional<RangeRounding> rounding_over_range(double low, double high) {
  if (!(low > 0.0) || !(low <= high) || !std::isfinite(high)) {
    return std::nullopt;
  }
  const int exponent = std::ilogb(high);
  const double spacing = std::ldexp(1.0, exponent - 52);
  const double margin = 128.0 * spacing + 1.0;
  const double lowest = low - margin;
  const double highest = high + margin;
  if (!std::isnormal(lowest) || std::ilogb(lowest) != exponent || std::ilogb(highest) != exponent) {
    return std::nullopt;
  }
  // A hundred times every double of the range, exactly, within one binade: the products'
  // roundings then all take the same spacing. The fused products have the exact signs.
  const int product_exponent = std::ilogb(100.0 * highest);
  const double product_floor = std::ldexp(1.0, product_exponent);
  if (!(std::fma(100.0, lowest, -product_floor) > 0.0) ||
      !(std::fma(100.0, highest, -2.0 * product_floor) < 0.0)) {
    return std::nullopt;
  }
  // A move of half a step of the whole numbers the product is rounded to, in spacings.
  const double step = std::max(std::ldexp(1.0, product_exponent - 52), 1.0);
  const double period = step / (2.0 * spacing);
  if (!(period >= 2.0) || period > kLongestPeriod) {
    return std::nullopt;
  }
  // Inline roundings, the same bit for bit as `round_cents`: the period's are independent.
  const double binade_floor = std::ldexp(1.0, exponent);
  RangeRounding rounding{spacing, 0.0, true};
  for (double i = 0.0; i < period; ++i) {
    const double value = lowest + i * spacing;
    if (value > highest) {
      break;
    }
    const double rounded = round_cents_inline(value);
    if (!(rounded >= binade_floor) || !(rounded < 2.0 * binade_floor)) {
      return std::nullopt;
    }
    rounding.largest_move = std::max(rounding.largest_move, std::fabs(rounded - value));
    rounding.rounded_stay = rounding.rounded_stay && round_cents_inline(rounded) == rounded;
  }
  return rounding;
}

}  // namespace quintara
