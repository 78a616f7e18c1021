// The split generator's AVX-512 kernel: the four streams' states in the 64-bit lanes of
// vectors, as with AVX2, stepped with AVX-512's rotation and three-way logic, two rounds
// at a time: one round's states in lanes 0..3 of 512-bit vectors and the next round's in
// lanes 4..7, so that one step gives the words of both. Their 16 draws lie in two vectors,
// each of the four multiplications by 37 of each splits eight draws, four byte
// permutations and three blends gather the 64 results into the rounds' order, and one
// more permutation looks their codes up in a 64-byte table. A pair with a rejected draw,
// and a round at the end of the room, go one round at a time.
//
// As with the AVX2 kernel, only the functions here are compiled for AVX-512, by their
// target attribute, and callers reach them only after the processor check.
#include "simulation/wheel/split_spin_streams_avx2.hpp"

#if QUINTARA_AVX512_KERNEL

#include <immintrin.h>

#include <array>

// GCC's 512-bit intrinsics pass an undefined vector as the lanes a full mask never keeps,
// and GCC 12 then warns that it may be used uninitialised.
QUINTARA_IGNORE_MAYBE_UNINITIALIZED_PUSH

#define QUINTARA_AVX512 QUINTARA_TARGET("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")

namespace quintara::split_spin {

namespace {

// Byte 64 * k + 8 * lane + 4 of the k-th product by 37 is the k-th result of that lane's
// draw, and a round puts draw m's k-th result at round_offset(m, k); lanes 0..3 hold the
// even draws, lanes 4..7 the odd ones. The first gather picks results 0 and 1 from the
// first two products, the second results 2 and 3 from the last two; `first_results`
// marks the bytes of the first.
struct Gather {
  alignas(64) std::array<std::uint8_t, 64> first{};
  alignas(64) std::array<std::uint8_t, 64> second{};
  std::uint64_t first_results = 0;
};

constexpr Gather kGather = [] {
  Gather gather;
  for (std::size_t draw = 0; draw < 8; ++draw) {
    const std::size_t lane = draw % 2 == 0 ? draw / 2 : 4 + draw / 2;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t offset = round_offset(draw, k);
      const auto byte = static_cast<std::uint8_t>((k % 2) * 64 + 8 * lane + 4);
      if (k < 2) {
        gather.first[offset] = byte;
        gather.first_results |= std::uint64_t{1} << offset;
      } else {
        gather.second[offset] = byte;
      }
    }
  }
  return gather;
}();

// Two rounds at once: their words side by side in one 512-bit vector, the first round's
// in lanes 0..3 and the second's in lanes 4..7, give the even draws of both in their low
// halves and, shifted, the odd ones. One gather index serves the four pairs of products
// (results 0 and 1, 2 and 3, of the even and of the odd draws): byte 32 * r +
// round_offset(m, k) of the two rounds takes byte 8 * (4 * r + m / 2) + 4 of the pair's
// first product for even k and of its second for odd k; masks mark the bytes of odd
// draws and of results 2 and 3.
struct PairGather {
  alignas(64) std::array<std::uint8_t, 64> index{};
  std::uint64_t odd_draws = 0;
  std::uint64_t late_results = 0;
};

constexpr PairGather kPairGather = [] {
  PairGather gather;
  for (std::size_t r = 0; r < 2; ++r) {
    for (std::size_t draw = 0; draw < 8; ++draw) {
      for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t offset = 32 * r + round_offset(draw, k);
        gather.index[offset] = static_cast<std::uint8_t>((k % 2) * 64 + 8 * (4 * r + draw / 2) + 4);
        gather.odd_draws |= std::uint64_t{draw % 2} << offset;
        gather.late_results |= std::uint64_t{k >= 2 ? 1u : 0u} << offset;
      }
    }
  }
  return gather;
}();

// The four streams as VectorStreams holds them, stepped with what AVX-512 adds to 256-bit
// vectors: a rotation in one instruction and a three-way exclusive or, so that a step
// takes 11 instructions instead of 16. Words and states are those of VectorStreams, bit
// for bit.
class RotatingStreams {
 public:
  QUINTARA_AVX512 explicit RotatingStreams(const SplitSpinGenerator::State& words) noexcept
      : s0_(load(words[0])), s1_(load(words[1])), s2_(load(words[2])), s3_(load(words[3])) {}
  QUINTARA_AVX512 RotatingStreams(__m256i s0, __m256i s1, __m256i s2, __m256i s3) noexcept
      : s0_(s0), s1_(s1), s2_(s2), s3_(s3) {}

  QUINTARA_AVX512 void store(SplitSpinGenerator::State& words) const noexcept {
    store(words[0], s0_);
    store(words[1], s1_);
    store(words[2], s2_);
    store(words[3], s3_);
  }

  // One xoshiro256** step of every stream: the four words, one per lane.
  QUINTARA_AVX512 __m256i next() noexcept {
    const __m256i five = _mm256_add_epi64(_mm256_slli_epi64(s1_, 2), s1_);
    const __m256i rotated = _mm256_rol_epi64(five, 7);
    const __m256i word = _mm256_add_epi64(_mm256_slli_epi64(rotated, 3), rotated);
    const __m256i t = _mm256_slli_epi64(s1_, 17);
    // Logic operation 0x96 is a ^ b ^ c.
    const __m256i s1 = _mm256_ternarylogic_epi64(s1_, s2_, s0_, 0x96);
    const __m256i s2 = _mm256_ternarylogic_epi64(s2_, s0_, t, 0x96);
    const __m256i s3 = _mm256_xor_si256(s3_, s1_);
    s0_ = _mm256_ternarylogic_epi64(s0_, s3_, s1_, 0x96);
    s1_ = s1;
    s2_ = s2;
    s3_ = _mm256_rol_epi64(s3, 45);
    return word;
  }

 private:
  friend class PairedStreams;

  QUINTARA_AVX512 static __m256i load(const std::array<std::uint64_t, 4>& word) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word.data()));
  }
  QUINTARA_AVX512 static void store(std::array<std::uint64_t, 4>& word, __m256i value) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(word.data()), value);
  }

  __m256i s0_, s1_, s2_, s3_;
};

// The same four streams two rounds apart: the states of a round in lanes 0..3 of 512-bit
// vectors and those of the next round in lanes 4..7, so that one step of the eight lanes
// gives both rounds' words, and two steps move both on by two rounds. Two rounds then
// take 17 instructions instead of 22, and their words come side by side in one vector.
class PairedStreams {
 public:
  QUINTARA_AVX512 explicit PairedStreams(const RotatingStreams& streams) noexcept {
    RotatingStreams next = streams;
    next.next();
    s0_ = pair(streams.s0_, next.s0_);
    s1_ = pair(streams.s1_, next.s1_);
    s2_ = pair(streams.s2_, next.s2_);
    s3_ = pair(streams.s3_, next.s3_);
  }

  // The streams at the first of the two rounds.
  QUINTARA_AVX512 RotatingStreams first() const noexcept {
    return {low(s0_), low(s1_), low(s2_), low(s3_)};
  }

  // The words of the two rounds, the first's in lanes 0..3, and both rounds moved on by
  // two.
  QUINTARA_AVX512 __m512i next_two() noexcept {
    const __m512i five = _mm512_add_epi64(_mm512_slli_epi64(s1_, 2), s1_);
    const __m512i rotated = _mm512_rol_epi64(five, 7);
    const __m512i words = _mm512_add_epi64(_mm512_slli_epi64(rotated, 3), rotated);
    step();
    step();
    return words;
  }

 private:
  // (The zero-masked forms: GCC 12 warns that the plain ones read an undefined vector.)
  QUINTARA_AVX512 static __m256i low(__m512i pair) noexcept {
    return _mm512_maskz_extracti64x4_epi64(0xF, pair, 0);
  }
  QUINTARA_AVX512 static __m512i pair(__m256i first, __m256i second) noexcept {
    return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(first), second, 1);
  }

  QUINTARA_AVX512 void step() noexcept {
    const __m512i t = _mm512_slli_epi64(s1_, 17);
    const __m512i s1 = _mm512_ternarylogic_epi64(s1_, s2_, s0_, 0x96);
    const __m512i s2 = _mm512_ternarylogic_epi64(s2_, s0_, t, 0x96);
    const __m512i s3 = _mm512_xor_si512(s3_, s1_);
    s0_ = _mm512_ternarylogic_epi64(s0_, s3_, s1_, 0x96);
    s1_ = s1;
    s2_ = s2;
    s3_ = _mm512_rol_epi64(s3, 45);
  }

  __m512i s0_, s1_, s2_, s3_;
};

}  // namespace

QUINTARA_AVX512 void fill_avx512(SplitSpinGenerator::State& words, std::uint8_t* out,
                                 std::size_t count,
                                 const SplitSpinGenerator::Codes& codes) noexcept {
  // A masked load reads the 37 codes and nothing beyond them.
  static_assert(std::tuple_size_v<SplitSpinGenerator::Codes> == 37);
  const __m512i code_table = _mm512_maskz_loadu_epi8((std::uint64_t{1} << 37) - 1, codes.data());
  const __m512i first = _mm512_load_si512(kGather.first.data());
  const __m512i second = _mm512_load_si512(kGather.second.data());
  RotatingStreams streams(words);
  const __m512i outcomes = _mm512_set1_epi64(kOutcomes);
  const __m512i combinations = _mm512_set1_epi64(static_cast<long long>(kCombinations));
  const __m512i reject = _mm512_set1_epi32(static_cast<int>(kReject));

  // One round: the slow path where a draw is rejected or the room is short of a round.
  std::size_t written = 0;
  const auto one_round = [&](__m256i word) QUINTARA_AVX512 {
    // The multiplications read the low half of each 64-bit lane: the low halves of the
    // words in lanes 0..3, their high halves in lanes 4..7.
    const __m512i draws =
        _mm512_inserti64x4(_mm512_zextsi256_si512(word), _mm256_srli_epi64(word, 32), 1);
    const __m512i test = _mm512_mul_epu32(draws, combinations);
    const __mmask16 rejected = _mm512_mask_cmplt_epu32_mask(0x5555, test, reject);
    if (rejected != 0 || count - written < SplitSpinGenerator::kRoundResults) {
      alignas(32) std::uint32_t halves[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(halves), word);
      written += write_accepted(halves, out + written, count - written, codes);
      return;
    }
    const __m512i p0 = _mm512_mul_epu32(draws, outcomes);
    const __m512i p1 = _mm512_mul_epu32(p0, outcomes);
    const __m512i p2 = _mm512_mul_epu32(p1, outcomes);
    const __m512i p3 = _mm512_mul_epu32(p2, outcomes);
    const __m512i results =
        _mm512_mask_blend_epi8(kGather.first_results, _mm512_permutex2var_epi8(p2, second, p3),
                               _mm512_permutex2var_epi8(p0, first, p1));
    const __m512i coded = _mm512_permutexvar_epi8(results, code_table);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), _mm512_castsi512_si256(coded));
    written += SplitSpinGenerator::kRoundResults;
  };

  const __m512i pair_index = _mm512_load_si512(kPairGather.index.data());
  PairedStreams pairs(streams);
  while (count - written >= 2 * SplitSpinGenerator::kRoundResults) {
    const __m512i even = pairs.next_two();
    const __m512i odd = _mm512_srli_epi64(even, 32);
    const __m512i e0 = _mm512_mul_epu32(even, outcomes);
    const __m512i e1 = _mm512_mul_epu32(e0, outcomes);
    const __m512i e2 = _mm512_mul_epu32(e1, outcomes);
    const __m512i e3 = _mm512_mul_epu32(e2, outcomes);
    const __m512i o0 = _mm512_mul_epu32(odd, outcomes);
    const __m512i o1 = _mm512_mul_epu32(o0, outcomes);
    const __m512i o2 = _mm512_mul_epu32(o1, outcomes);
    const __m512i o3 = _mm512_mul_epu32(o2, outcomes);
    // The fraction left in the low half of a fourth product is that of the draw times
    // 37^4, which Lemire's test reads.
    const __mmask16 rejected = _mm512_mask_cmplt_epu32_mask(0x5555, e3, reject) |
                               _mm512_mask_cmplt_epu32_mask(0x5555, o3, reject);
    if (rejected != 0) {
      one_round(_mm512_castsi512_si256(even));
      one_round(_mm512_maskz_extracti64x4_epi64(0xF, even, 1));
      continue;
    }
    const __m512i early =
        _mm512_mask_blend_epi8(kPairGather.odd_draws, _mm512_permutex2var_epi8(e0, pair_index, e1),
                               _mm512_permutex2var_epi8(o0, pair_index, o1));
    const __m512i late =
        _mm512_mask_blend_epi8(kPairGather.odd_draws, _mm512_permutex2var_epi8(e2, pair_index, e3),
                               _mm512_permutex2var_epi8(o2, pair_index, o3));
    const __m512i results = _mm512_mask_blend_epi8(kPairGather.late_results, early, late);
    _mm512_storeu_si512(out + written, _mm512_permutexvar_epi8(results, code_table));
    written += 2 * SplitSpinGenerator::kRoundResults;
  }
  streams = pairs.first();
  while (written < count) {
    one_round(streams.next());
  }

  streams.store(words);
}

}  // namespace quintara::split_spin

#undef QUINTARA_AVX512

QUINTARA_IGNORE_MAYBE_UNINITIALIZED_POP

#endif
