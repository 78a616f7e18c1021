#include "simulation/split_spin_generator.hpp"

#include <cstdlib>
#include <cstring>

#include "simulation/split_spin_kernels.hpp"

namespace quintara {

namespace split_spin {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept {
  return (x << k) | (x >> (64 - k));
}

// One xoshiro256** step of stream `s`: the step of SpinGenerator::next on one column of
// the word-major state.
std::uint64_t next_word(SplitSpinGenerator::State& words, std::size_t s) noexcept {
  const std::uint64_t result = rotl(words[1][s] * 5, 7) * 9;
  const std::uint64_t t = words[1][s] << 17;
  words[2][s] ^= words[0][s];
  words[3][s] ^= words[1][s];
  words[1][s] ^= words[2][s];
  words[0][s] ^= words[3][s];
  words[2][s] ^= t;
  words[3][s] = rotl(words[3][s], 45);
  return result;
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

void fill_portable(SplitSpinGenerator::State& words, std::uint8_t* out, std::size_t count,
                   const SplitSpinGenerator::Codes& codes) noexcept {
  // Local copies: a byte written to `out` could otherwise be the codes or the state, as far
  // as the compiler knows, and every one would be read again after each write.
  const SplitSpinGenerator::Codes code_of = codes;
  SplitSpinGenerator::State state = words;
  std::size_t written = 0;
  while (written < count) {
    std::uint32_t draws[8];
    bool all_accepted = true;
    for (std::size_t s = 0; s < 4; ++s) {
      const std::uint64_t word = next_word(state, s);
      draws[2 * s] = static_cast<std::uint32_t>(word);
      draws[2 * s + 1] = static_cast<std::uint32_t>(word >> 32);
      all_accepted = all_accepted && accepted(draws[2 * s]) && accepted(draws[2 * s + 1]);
    }
    if (all_accepted && count - written >= SplitSpinGenerator::kRoundResults) {
      std::uint8_t round[SplitSpinGenerator::kRoundResults];
      for (std::size_t m = 0; m < 8; ++m) {
        split(draws[m], [&](std::size_t k, std::uint8_t result) {
          round[round_offset(m, k)] = code_of[result];
        });
      }
      std::memcpy(out + written, round, sizeof round);
      written += SplitSpinGenerator::kRoundResults;
    } else {
      written += write_accepted(draws, out + written, count - written, code_of);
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
  split_spin::fill_portable(words_, out, count, codes);
}

}  // namespace quintara
