// Adding up the runs that arrive at one position by balance, without merging lists.
//
// The exact odds merge a position's arriving lists, each sorted by balance, so that the
// runs of equal balances come together. Where a position holds some hundreds of balances
// and the lists interleave at every element, a merge mispredicts about every other choice;
// numbering the balances instead (whole cents, or a double's place among the doubles) and
// adding each list's masses into numbered slots, list by list, costs no guess at all. The
// masses of equal balances then add up in the order of the lists, as a stable merge adds
// them, so the sums are the same to the bit.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintara {

// Sums of masses in numbered slots over one span of balances, handed out in order.
class SlotSums {
 public:
  // Makes room for the slots of `count` balances numbered `lowest` to `highest`; false
  // where they are too few for slots to pay, or lie too far apart for their count (every
  // slot's word is cleared and read whatever it holds).
  bool open(std::uint64_t lowest, std::uint64_t highest, std::size_t count) {
    if (count < kFewestBalances || highest < lowest) {
      return false;
    }
    const std::uint64_t span = highest - lowest + 1;
    if (span > kSlotsPerBalance * count + kSlotsAtLeast) {
      return false;
    }
    lowest_ = lowest;
    words_ = static_cast<std::size_t>(span / 64 + 1);
    if (masses_.size() < span) {
      masses_.resize(static_cast<std::size_t>(span));
    }
    taken_.assign(std::max(words_, taken_.size()), 0);
    return true;
  }

  // Adds `mass` to the slot of balance number `key`; its first mass is its own, unadded.
  void add(std::uint64_t key, double mass) noexcept {
    const auto slot = static_cast<std::size_t>(key - lowest_);
    std::uint64_t& word = taken_[slot / 64];
    const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
    masses_[slot] = ((word & bit) != 0 ? masses_[slot] : 0.0) + mass;
    word |= bit;
  }

  // Hands `each` every balance number added to, ascending, with its sum.
  template <class Each>
  void hand_out(Each&& each) {
    for (std::size_t w = 0; w < words_; ++w) {
      for (std::uint64_t word = taken_[w]; word != 0; word &= word - 1) {
        const std::size_t slot = w * 64 + lowest_bit(word);
        each(lowest_ + slot, masses_[slot]);
      }
    }
  }

 private:
  // Below this many balances at a position a merge is the cheaper: its lists then mostly
  // follow one another (measured at 1e15). In whole cents, where two lists shifted by
  // whole stakes interleave less, slots made a fine unit's odds slower.
  static constexpr std::size_t kFewestBalances = 400;
  static constexpr std::uint64_t kSlotsPerBalance = 32;
  static constexpr std::uint64_t kSlotsAtLeast = 4096;

  // The place of a word's lowest set bit: that bit alone times a de Bruijn sequence has
  // different top six bits for each place.
  static constexpr std::uint64_t kDeBruijn = 0x03f79d71b4cb0a89u;
  static constexpr std::array<std::uint8_t, 64> kPlaces = [] {
    std::array<std::uint8_t, 64> places{};
    for (std::uint8_t place = 0; place < 64; ++place) {
      places[static_cast<std::size_t>(((std::uint64_t{1} << place) * kDeBruijn) >> 58)] = place;
    }
    return places;
  }();

  static std::size_t lowest_bit(std::uint64_t word) noexcept {
    return kPlaces[static_cast<std::size_t>(((word & (~word + 1)) * kDeBruijn) >> 58)];
  }

  std::uint64_t lowest_ = 0;
  std::size_t words_ = 0;
  std::vector<double> masses_;
  std::vector<std::uint64_t> taken_;
};

}  // namespace quintara
