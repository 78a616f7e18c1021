// The check of a host's chip split before any of it is placed.
//
// The host splits each stake into chips, and the run clicks what the split says. With
// real money the run must never place more than its plan's stake, whatever the host
// answers: a split is refused whole, before its first chip is selected, when one of its
// chips is not worth a positive amount, a count is below 0, or the chips add up to more
// than the stake by more than half a cent, more than the floating-point sums of
// two-decimal chips can stray from whole cents. A split that adds up to less than the
// stake is placed: a table without small chips cannot make every stake, and the run's
// book then takes what the chips add up to, never the stake it asked for.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "host/host.hpp"

namespace quintara {

// Above the stake by more than this, a split is refused.
inline constexpr double kSplitTolerance = 0.005;

// A refused split: why, and at which entry (for the first two reasons) or by how much.
class RefusedChipSplit : public std::runtime_error {
 public:
  enum class Reason { chip_not_positive, count_below_zero, more_than_stake };

  RefusedChipSplit(Reason reason, std::size_t entry, double total, double stake);

  Reason reason() const { return reason_; }
  // The entry at fault, for chip_not_positive and count_below_zero.
  std::size_t entry() const { return entry_; }
  // What the chips add up to, and the stake, for more_than_stake.
  double total() const { return total_; }
  double stake() const { return stake_; }

 private:
  Reason reason_;
  std::size_t entry_;
  double total_;
  double stake_;
};

// What the chips of `split` add up to, summed in the split's order; throws
// RefusedChipSplit when the split may not be placed for `stake`.
double check_chip_split(const std::vector<ChipStack>& split, double stake);

}  // namespace quintara
