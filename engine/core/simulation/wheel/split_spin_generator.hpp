// The estimate's wheel: four xoshiro256** streams side by side, every 32-bit half of
// their words split into four wheel results at once.
//
// A 32-bit draw u read as the fraction u / 2^32 has the base-37 digits d0 d1 d2 d3 ...;
// multiplying the fraction by 37 four times and keeping each integer part gives the
// first four, which together are the integer part of u * 37^4 / 2^32. Taken as they
// come, some of the 37^4 combinations would have one value of u more than others (one in
// 2291), so a draw is rejected by Lemire's test on 37^4: when the low 32 bits of
// u * 37^4 fall below 2^32 mod 37^4. What is kept is then exactly uniform on the
// combinations, that is four independent results, each of 0..36 equally likely; the
// test throws away about 3 draws in 10000.
//
// One round of the four streams gives eight draws, 32 results. With AVX-512 or AVX2
// (chosen at run time, the widest the processor has) a round is a few dozen vector
// instructions; every kernel computes the same results in the same order, so a seed
// replays the same runs on any machine. Setting QUINTARA_NO_AVX512 (to anything but "0")
// in the environment before the engine loads leaves AVX-512 aside, and QUINTARA_NO_AVX2
// makes the portable path the default.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "simulation/wheel/spin_generator.hpp"

namespace quintara {

// The code that computes the rounds.
enum class SpinKernel : std::uint8_t { portable, avx2, avx512 };

// Every kernel, the portable one first.
inline constexpr SpinKernel kSpinKernels[] = {SpinKernel::portable, SpinKernel::avx2,
                                              SpinKernel::avx512};

// The kernel's name as a benchmark prints it.
const char* spin_kernel_name(SpinKernel kernel) noexcept;

// Whether this build and this processor can run the kernel.
bool spin_kernel_available(SpinKernel kernel) noexcept;

// The widest kernel available, less those that QUINTARA_NO_AVX512 and QUINTARA_NO_AVX2
// asked at load to leave aside.
SpinKernel default_spin_kernel() noexcept;

// Four seeded streams of wheel results, served in blocks.
class SplitSpinGenerator {
 public:
  // Results per round of the four streams.
  static constexpr std::size_t kRoundResults = 32;

  // State words of the streams, word-major: `words[i][s]` is word i of stream s, so that
  // each word of all four streams is one vector.
  using State = std::array<std::array<std::uint64_t, 4>, 4>;

  // Seeds the four streams from `parent`'s next draws, mixed as a child generator's are.
  // A kernel this processor cannot run gives way to the widest one it can.
  explicit SplitSpinGenerator(SpinGenerator& parent,
                              SpinKernel kernel = default_spin_kernel()) noexcept;

  // What a result is written as: `codes[result]` for each result 0..36.
  using Codes = std::array<std::uint8_t, 37>;
  static const Codes kResults;  // each result as itself

  // Writes `count` results to `out`, each as its code; `count` must be a multiple of 4.
  // A walker that only needs, say, a result's colour gets it without a lookup of its own.
  void fill(std::uint8_t* out, std::size_t count, const Codes& codes = kResults) noexcept;

  SpinKernel kernel() const noexcept { return kernel_; }

  // The codes of every pair of results, as the portable kernel writes them.
  static constexpr std::size_t kPairCodes = 37 * 37;
  using PairCodes = std::array<std::uint16_t, kPairCodes>;

 private:
  alignas(32) State words_{};
  SpinKernel kernel_;
  // Made on the portable kernel's first fill, and again when the codes change; held in
  // place, so that a fill, which cannot fail, allocates nothing.
  PairCodes pair_codes_{};
  Codes pair_codes_of_{};
  bool pair_codes_made_ = false;
};

}  // namespace quintara
