// The split generator's AVX-512 kernel: the four streams in the four 64-bit lanes of a
// 256-bit vector, as with AVX2, stepped with AVX-512's rotation and three-way logic, and
// the eight draws of a round in the eight lanes of a 512-bit one, so that each of the four
// multiplications by 37 splits all eight draws. Two byte permutations gather the 32
// results into the round's order, and one more looks their codes up in a 64-byte table.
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

// The four streams as VectorStreams holds them, stepped with what AVX-512 adds to 256-bit
// vectors: a rotation in one instruction and a three-way exclusive or, so that a step
// takes 11 instructions instead of 16. Words and states are those of VectorStreams, bit
// for bit.
class RotatingStreams {
 public:
  QUINTARA_AVX512 explicit RotatingStreams(const SplitSpinGenerator::State& words) noexcept
      : s0_(load(words[0])), s1_(load(words[1])), s2_(load(words[2])), s3_(load(words[3])) {}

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
  QUINTARA_AVX512 static __m256i load(const std::array<std::uint64_t, 4>& word) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word.data()));
  }
  QUINTARA_AVX512 static void store(std::array<std::uint64_t, 4>& word, __m256i value) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(word.data()), value);
  }

  __m256i s0_, s1_, s2_, s3_;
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

  std::size_t written = 0;
  while (written < count) {
    const __m256i word = streams.next();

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
      continue;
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
  }

  streams.store(words);
}

}  // namespace quintara::split_spin

#undef QUINTARA_AVX512

QUINTARA_IGNORE_MAYBE_UNINITIALIZED_POP

#endif
