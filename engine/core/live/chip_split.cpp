/*
 * Walks the split in order and throws at the first bad entry; the sum is compared with the stake
 * only once every entry has passed. An empty split totals 0.
 */
#include "live/chip_split.hpp"

#include <cmath>
#include <string>

namespace quintara {

namespace {

std::string describe(RefusedChipSplit::Reason reason) {
  switch (reason) {
    case RefusedChipSplit::Reason::chip_not_positive:
      return "a chip of the split is not worth a positive amount";
    case RefusedChipSplit::Reason::count_below_zero:
      return "a count of the split is below 0";
    case RefusedChipSplit::Reason::more_than_stake:
      break;
  }
  return "the chips of the split add up to more than the stake";
}

}  // namespace

RefusedChipSplit::RefusedChipSplit(Reason reason, std::size_t entry, double total, double stake)
    : std::runtime_error(describe(reason)),
      reason_(reason),
      entry_(entry),
      total_(total),
      stake_(stake) {}

double check_chip_split(const std::vector<ChipStack>& split, double stake) {
  double total = 0.0;
  for (std::size_t entry = 0; entry < split.size(); ++entry) {
    const ChipStack& stack = split[entry];
    // The negated comparison also catches NaN, which a plain `<= 0.0` would let through; infinity
    // needs the second test.
    if (!(stack.value > 0.0) || !std::isfinite(stack.value)) {
      throw RefusedChipSplit(RefusedChipSplit::Reason::chip_not_positive, entry, 0.0, stake);
    }
    if (stack.count < 0) {
      throw RefusedChipSplit(RefusedChipSplit::Reason::count_below_zero, entry, 0.0, stake);
    }
    total += stack.value * static_cast<double>(stack.count);
  }
  // For a stake of 1.00, chips totalling 1.004 pass and 1.01 is refused. The entry is given as 0
  // because no single one is at fault.
  if (total > stake + kSplitTolerance) {
    throw RefusedChipSplit(RefusedChipSplit::Reason::more_than_stake, 0, total, stake);
  }
  return total;
}

}  // namespace quintara
