#include "simulation/wheel/split_spin_generator.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "simulation/wheel/split_spin_kernels.hpp"

namespace quintara {

namespace split_spin {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept {
  return (x << k) | (x >> (64 - k));
}

// The four results of a draw: the integer parts of its fraction times 37, four times.
template <class Write>
void split(std::uint32_t draw, Write&& write) noexcept {
  std::uint64_t product = draw;
  for (std::size_t k = 0; k < 4; ++k) {
    product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(product)) * kOutcomes;
    write(k, static_cast<std::uint8_t>(product >> 32));
  }
}

}  // namespace

std::size_t write_accepted(const std::uint32_t (&draws)[8], std::uint8_t* out, std::size_t room,
                           const SplitSpinGenerator::Codes& codes) noexcept {
  std::size_t written = 0;
  for (std::uint32_t draw : draws) {
    if (room - written < 4) {
      break;
    }
    if (accepted(draw)) {
      split(draw, [&](std::size_t k, std::uint8_t result) { out[written + k] = codes[result]; });
      written += 4;
    }
  }
  return written;
}

namespace {

// One xoshiro256** step on a stream's four words held in locals.
inline std::uint64_t step(std::uint64_t& w0, std::uint64_t& w1, std::uint64_t& w2,
                          std::uint64_t& w3) noexcept {
  const std::uint64_t result = rotl(w1 * 5, 7) * 9;
  const std::uint64_t t = w1 << 17;
  w2 ^= w0;
  w3 ^= w1;
  w1 ^= w2;
  w0 ^= w3;
  w2 ^= t;
  w3 = rotl(w3, 45);
  return result;
}

// Writes the 16 results of the four draws in two streams' words, laid out as a half of a
// round with every draw accepted. Returns whether all four draws are accepted.
//
// A draw's results come two at a time: the integer part of its fraction times 37^2 is
// 37 times its first result plus its second, and what is left over gives the third and
// the fourth the same way, with half the multiplications and lookups of one at a time.
// (Gathering the codes into two words of the half before storing them would keep more
// values live than the registers hold beside the two streams' words.)
inline bool write_half(std::uint64_t first, std::uint64_t second, std::uint8_t* half,
                       const std::uint16_t* pairs) noexcept {
  const std::uint32_t draws[4] = {
      static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(first >> 32),
      static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(second >> 32)};
  bool all_accepted = true;
  for (std::size_t m = 0; m < 4; ++m) {
    all_accepted = all_accepted && accepted(draws[m]);
    std::uint64_t product = std::uint64_t{draws[m]} * kPairs;
    const unsigned results_01 = pairs[product >> 32];
    product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(product)) * kPairs;
    const unsigned results_23 = pairs[product >> 32];
    half[m] = static_cast<std::uint8_t>(results_01);
    half[4 + m] = static_cast<std::uint8_t>(results_01 >> 8);
    half[8 + m] = static_cast<std::uint8_t>(results_23);
    half[12 + m] = static_cast<std::uint8_t>(results_23 >> 8);
  }
  return all_accepted;
}

// Rounds per block of the portable kernel: one pass of two streams through them.
constexpr std::size_t kBlockRounds = 8;

// Streams `s` and `s + 1` through `rounds` rounds of a block: their half of each round
// written where a round with every draw accepted puts it, and their words kept in
// `words_of` (four a round, by stream). Only two streams' words are live in the loop, so
// they stay in registers. Returns a mask of the rounds with a rejected draw.
unsigned pass(SplitSpinGenerator::State& words, std::size_t s, std::uint8_t* out,
              std::size_t rounds, std::uint64_t* words_of, const std::uint16_t* pairs) noexcept {
  std::uint64_t a0 = words[0][s], a1 = words[1][s], a2 = words[2][s], a3 = words[3][s];
  std::uint64_t b0 = words[0][s + 1], b1 = words[1][s + 1], b2 = words[2][s + 1],
                b3 = words[3][s + 1];
  unsigned rejected = 0;
  for (std::size_t r = 0; r < rounds; ++r) {
    const std::uint64_t first = step(a0, a1, a2, a3);
    const std::uint64_t second = step(b0, b1, b2, b3);
    words_of[4 * r + s] = first;
    words_of[4 * r + s + 1] = second;
    const bool all_accepted =
        write_half(first, second, out + SplitSpinGenerator::kRoundResults * r + s * 8, pairs);
    rejected |= static_cast<unsigned>(!all_accepted) << r;
  }
  words[0][s] = a0, words[1][s] = a1, words[2][s] = a2, words[3][s] = a3;
  words[0][s + 1] = b0, words[1][s + 1] = b1, words[2][s + 1] = b2, words[3][s + 1] = b3;
  return rejected;
}

// The eight draws of a round from its four words.
void draws_of(const std::uint64_t* round_words, std::uint32_t (&draws)[8]) noexcept {
  for (std::size_t s = 0; s < 4; ++s) {
    draws[2 * s] = static_cast<std::uint32_t>(round_words[s]);
    draws[2 * s + 1] = static_cast<std::uint32_t>(round_words[s] >> 32);
  }
}

}  // namespace

void make_pair_codes(const SplitSpinGenerator::Codes& codes,
                     SplitSpinGenerator::PairCodes& pairs) noexcept {
  for (std::size_t first = 0; first < kOutcomes; ++first) {
    for (std::size_t second = 0; second < kOutcomes; ++second) {
      pairs[first * kOutcomes + second] =
          static_cast<std::uint16_t>(codes[first] | codes[second] << 8);
    }
  }
}

void fill_portable(SplitSpinGenerator::State& words, std::uint8_t* out, std::size_t count,
                   const SplitSpinGenerator::Codes& codes,
                   const SplitSpinGenerator::PairCodes& pairs) noexcept {
  // Local copies: a byte written to `out` could otherwise be the codes or the state, as far
  // as the compiler knows, and every one would be read again after each write.
  const SplitSpinGenerator::Codes code_of = codes;
  SplitSpinGenerator::State state = words;
  std::size_t written = 0;
  while (written < count) {
    const std::size_t rounds =
        std::min(kBlockRounds, (count - written) / SplitSpinGenerator::kRoundResults);
    std::uint64_t words_of[4 * kBlockRounds];
    std::uint32_t draws[8];
    if (rounds == 0) {
      // Too little room for a whole round: the accepted draws' results while room lasts.
      for (std::size_t s = 0; s < 4; ++s) {
        words_of[s] = step(state[0][s], state[1][s], state[2][s], state[3][s]);
      }
      draws_of(words_of, draws);
      written += write_accepted(draws, out + written, count - written, code_of);
      continue;
    }
    std::uint8_t* block = out + written;
    const unsigned rejected = pass(state, 0, block, rounds, words_of, pairs.data()) |
                              pass(state, 2, block, rounds, words_of, pairs.data());
    if (rejected == 0) {
      written += rounds * SplitSpinGenerator::kRoundResults;
      continue;
    }
    // From the first round with a rejected draw on, the results move up: those rounds are
    // written again from their words. Every round had room for all 32 results, as it has
    // here.
    std::size_t r = 0;
    while ((rejected >> r & 1u) == 0) {
      ++r;
    }
    written += r * SplitSpinGenerator::kRoundResults;
    for (; r < rounds; ++r) {
      if ((rejected >> r & 1u) == 0) {
        write_half(words_of[4 * r], words_of[4 * r + 1], out + written, pairs.data());
        write_half(words_of[4 * r + 2], words_of[4 * r + 3], out + written + 16, pairs.data());
        written += SplitSpinGenerator::kRoundResults;
      } else {
        draws_of(words_of + 4 * r, draws);
        written += write_accepted(draws, out + written, count - written, code_of);
      }
    }
  }
  words = state;
}

}  // namespace split_spin

const char* spin_kernel_name(SpinKernel kernel) noexcept {
  switch (kernel) {
    case SpinKernel::avx512:
      return "AVX-512";
    case SpinKernel::avx2:
      return "AVX2";
    case SpinKernel::portable:
      break;
  }
  return "portable";
}

bool spin_kernel_available(SpinKernel kernel) noexcept {
  switch (kernel) {
    case SpinKernel::avx512:
#if QUINTARA_AVX512_KERNEL
      __builtin_cpu_init();  // the check may run in a load-time initialiser, before libgcc's own
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512vbmi");
#else
      return false;
#endif
    case SpinKernel::avx2:
#if QUINTARA_AVX2_KERNEL
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case SpinKernel::portable:
      break;
  }
  return true;
}

namespace {

bool refused(const char* variable) noexcept {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// The widest kernel at most `kernel` that this processor runs.
SpinKernel runnable(SpinKernel kernel) noexcept {
  if (kernel == SpinKernel::avx512 && !spin_kernel_available(SpinKernel::avx512)) {
    kernel = SpinKernel::avx2;
  }
  if (kernel == SpinKernel::avx2 && !spin_kernel_available(SpinKernel::avx2)) {
    kernel = SpinKernel::portable;
  }
  return kernel;
}

// Read once when the library loads: the environment is not safe to read while another
// thread may be changing it, and an estimate may run on any thread.
const SpinKernel kDefaultKernel = [] {
  if (refused("QUINTARA_NO_AVX2")) {
    return SpinKernel::portable;
  }
  return runnable(refused("QUINTARA_NO_AVX512") ? SpinKernel::avx2 : SpinKernel::avx512);
}();

}  // namespace

SpinKernel default_spin_kernel() noexcept {
  return kDefaultKernel;
}

SplitSpinGenerator::SplitSpinGenerator(SpinGenerator& parent, SpinKernel kernel) noexcept
    : kernel_(runnable(kernel)) {
  for (std::size_t s = 0; s < 4; ++s) {
    std::array<std::uint64_t, 4> seed{};
    for (auto& word : seed) {
      word = parent.next();
    }
    const SpinGenerator stream(seed);
    for (std::size_t i = 0; i < 4; ++i) {
      words_[i][s] = stream.state()[i];
    }
  }
}

const SplitSpinGenerator::Codes SplitSpinGenerator::kResults = [] {
  Codes codes{};
  for (std::size_t result = 0; result < codes.size(); ++result) {
    codes[result] = static_cast<std::uint8_t>(result);
  }
  return codes;
}();

void SplitSpinGenerator::fill(std::uint8_t* out, std::size_t count, const Codes& codes) noexcept {
#if QUINTARA_AVX512_KERNEL
  if (kernel_ == SpinKernel::avx512) {
    split_spin::fill_avx512(words_, out, count, codes);
    return;
  }
#endif
#if QUINTARA_AVX2_KERNEL
  if (kernel_ == SpinKernel::avx2) {
    split_spin::fill_avx2(words_, out, count, codes);
    return;
  }
#endif
  if (!pair_codes_made_ || pair_codes_of_ != codes) {
    split_spin::make_pair_codes(codes, pair_codes_);
    pair_codes_of_ = codes;
    pair_codes_made_ = true;
  }
  split_spin::fill_portable(words_, out, count, codes, pair_codes_);
}

}  // namespace quintara
