// The kernels of the split generator and the pieces they share: the constants of the
// split, the order in which a round's results are laid out, and the slow path of a round
// that holds a rejected draw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simulation/wheel/split_spin_generator.hpp"

// The vector kernels are built for x86-64 with compilers that can target one function at
// AVX2 or AVX-512 while the rest of the program stays portable.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUINTARA_AVX2_KERNEL 1
#define QUINTARA_AVX512_KERNEL 1
#else
#define QUINTARA_AVX2_KERNEL 0
#define QUINTARA_AVX512_KERNEL 0
#endif

namespace quintara::split_spin {

inline constexpr std::uint32_t kOutcomes = 37;
inline constexpr std::uint64_t kCombinations = 37ull * 37 * 37 * 37;  // four results per draw
inline constexpr std::uint64_t kPairs = 37ull * 37;                   // two results
// A draw u is rejected when the low half of u * 37^4 falls below 2^32 mod 37^4.
inline constexpr std::uint32_t kReject = static_cast<std::uint32_t>((1ull << 32) % kCombinations);

inline bool accepted(std::uint32_t draw) noexcept {
  return static_cast<std::uint32_t>(draw * kCombinations) >= kReject;
}

// The k-th result of an accepted draw sits at this byte of a full round: draw m's results
// lie four bytes apart, draws 0..3 in the first half of the round and 4..7 in the second,
// the order in which AVX2's packing instructions leave them.
constexpr std::size_t round_offset(std::size_t draw, std::size_t k) noexcept {
  return (draw / 4) * 16 + k * 4 + draw % 4;
}

// A round with a rejected draw, or without room for all 32 results: the four results of
// each accepted draw, in draw order, while `room` lasts. Returns how many were written.
std::size_t write_accepted(const std::uint32_t (&draws)[8], std::uint8_t* out, std::size_t room,
                           const SplitSpinGenerator::Codes& codes) noexcept;

// The portable kernel's codes of two results, at `first` * 37 + `second`: the code of the
// first in the low byte, that of the second in the high one.
void make_pair_codes(const SplitSpinGenerator::Codes& codes,
                     SplitSpinGenerator::PairCodes& pairs) noexcept;

void fill_portable(SplitSpinGenerator::State& words, std::uint8_t* out, std::size_t count,
                   const SplitSpinGenerator::Codes& codes,
                   const SplitSpinGenerator::PairCodes& pairs) noexcept;

#if QUINTARA_AVX2_KERNEL
void fill_avx2(SplitSpinGenerator::State& words, std::uint8_t* out, std::size_t count,
               const SplitSpinGenerator::Codes& codes) noexcept;
#endif

#if QUINTARA_AVX512_KERNEL
void fill_avx512(SplitSpinGenerator::State& words, std::uint8_t* out, std::size_t count,
                 const SplitSpinGenerator::Codes& codes) noexcept;
#endif

}  // namespace quintara::split_spin
