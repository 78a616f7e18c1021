/*
 * Keeps one stream for the process, seeded from the system on first use, and makes child
 * generators from four words drawn from the parent, which moves the parent on.
 */
#include "spin_stream.hpp"

#include <random>

namespace quintara {

namespace {

SpinGenerator seeded_from_system() {
  std::random_device device;
  std::array<std::uint64_t, 4> seed{};
  for (auto& word : seed) {
    // One draw gives 32 bits, so two fill a word.
    word = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  return SpinGenerator(seed);
}

}  // namespace

SpinStream& SpinStream::process() {
  static SpinStream stream(seeded_from_system());
  return stream;
}

SpinGenerator SpinStream::fork() {
  return with_generator([](SpinGenerator& parent) {
    std::array<std::uint64_t, 4> seed{};
    for (auto& word : seed) {
      word = parent.next();
    }
    return SpinGenerator(seed);
  });
}

}  // namespace quintara
