// The wheel of the simulated runs: a fast pseudo-random generator and unbiased 0..36 draws.
//
// xoshiro256** gives 64-bit words at a few cycles each; a spin takes the upper 32 bits
// and maps them to 0..36 with Lemire's multiply-and-reject method, which rejects the
// few low products that would otherwise make some results more likely than others.
#pragma once

#include <array>
#include <cstdint>

namespace quintara {

// A seeded xoshiro256** stream of wheel results.
class SpinGenerator {
 public:
  // Expands `seed` through splitmix64 into the generator's four state words.
  explicit SpinGenerator(std::uint64_t seed) noexcept;
  explicit SpinGenerator(const std::array<std::uint64_t, 4>& seed_words) noexcept;

  std::uint64_t next() noexcept {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // One wheel result, each of 0..36 equally likely.
  int spin() noexcept {
    constexpr std::uint32_t kOutcomes = 37;
    // 2^32 mod 37: products whose low half falls below it are redrawn.
    constexpr std::uint32_t kReject = static_cast<std::uint32_t>(0x100000000ull % kOutcomes);
    std::uint64_t product = (next() >> 32) * kOutcomes;
    while (static_cast<std::uint32_t>(product) < kReject) {
      product = (next() >> 32) * kOutcomes;
    }
    return static_cast<int>(product >> 32);
  }

  // The four state words, to seed other generators from this one's mixing.
  const std::array<std::uint64_t, 4>& state() const noexcept { return state_; }

  friend bool operator==(const SpinGenerator& a, const SpinGenerator& b) noexcept {
    return a.state_ == b.state_;
  }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept {
    return (x << k) | (x >> (64 - k));
  }

  std::array<std::uint64_t, 4> state_{};
};

}  // namespace quintara
