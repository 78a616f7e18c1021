#include "simulation/wheel/spin_generator.hpp"

namespace quintara {

namespace {

std::uint64_t splitmix64(std::uint64_t& x) noexcept {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

SpinGenerator::SpinGenerator(std::uint64_t seed) noexcept {
  for (auto& word : state_) {
    word = splitmix64(seed);
  }
}

SpinGenerator::SpinGenerator(const std::array<std::uint64_t, 4>& seed_words) noexcept {
  // Mixing each word keeps an all-zero or low-entropy seed from yielding a weak state.
  for (std::size_t i = 0; i < state_.size(); ++i) {
    std::uint64_t word = seed_words[i] ^ (0x632be59bd9b4e019ull * (i + 1));
    state_[i] = splitmix64(word);
  }
}

}  // namespace quintara
