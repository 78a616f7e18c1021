// The split generator's AVX-512 kernel: the four streams in the four 64-bit lanes of a
// 256-bit vector, as with AVX2, and the eight draws of a round in the eight lanes of a
// 512-bit one, so that each of the four multiplications by 37 splits all eight draws.
// Two byte permutations gather the 32 results into the round's order, and one more looks
// their codes up in a 64-byte table.
//
// As with the AVX2 kernel, only the functions here are compiled for AVX-512, by their
// target attribute, and callers reach them only after the processor check.
#include "simulation/split_spin_kernels.hpp"

#if QUINTARA_AVX512_KERNEL

#include <immintrin.h>

// GCC's 512-bit intrinsics pass an undefined vector as the lanes a full mask never keeps,
// and GCC 12 then warns that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define QUINTARA_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace quintara::split_spin {

namespace {

QUINTARA_AVX512 inline __m256i times_5(__m256i x) {
  return _mm256_add_epi64(_mm256_slli_epi64(x, 2), x);
}

QUINTARA_AVX512 inline __m256i times_9(__m256i x) {
  return _mm256_add_epi64(_mm256_slli_epi64(x, 3), x);
}

// Byte k * 64 + 8 * lane + 4 of the products by 37 is the k-th result of that lane's
// draw, and a round puts draw m's k-th result at round_offset(m, k). Lanes 0..3 hold the
// even draws, lanes 4..7 the odd ones. `first` picks from the first two products,
// results 0 and 1, in the bytes of `mask`; `second` from the last two, everywhere else.
struct Gather {
  __m512i first;
  __m512i second;
  __mmask64 mask;
};

QUINTARA_AVX512 inline Gather make_gather() {
  alignas(64) std::uint8_t first[64] = {};
  alignas(64) std::uint8_t second[64] = {};
  std::uint64_t mask = 0;
  for (std::size_t draw = 0; draw < 8; ++draw) {
    const std::size_t lane = draw % 2 == 0 ? draw / 2 : 4 + draw / 2;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t offset = round_offset(draw, k);
      const auto byte = static_cast<std::uint8_t>((k % 2) * 64 + 8 * lane + 4);
      if (k < 2) {
        first[offset] = byte;
        mask |= std::uint64_t{1} << offset;
      } else {
        second[offset] = byte;
      }
    }
  }
  return {_mm512_load_si512(first), _mm512_load_si512(second), static_cast<__mmask64>(mask)};
}

QUINTARA_AVX512 inline __m512i load_codes(const SplitSpinGenerator::Codes& codes) {
  alignas(64) std::uint8_t bytes[64] = {};
  for (std::size_t result = 0; result < codes.size(); ++result) {
    bytes[result] = codes[result];
  }
  return _mm512_load_si512(bytes);
}

}  // namespace

QUINTARA_AVX512 void fill_avx512(SplitSpinGenerator::State& words, std::uint8_t* out,
                                 std::size_t count,
                                 const SplitSpinGenerator::Codes& codes) noexcept {
  const __m512i code_table = load_codes(codes);
  const Gather gather = make_gather();
  __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[0].data()));
  __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[1].data()));
  __m256i s2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[2].data()));
  __m256i s3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words[3].data()));
  const __m512i outcomes = _mm512_set1_epi64(kOutcomes);
  const __m512i combinations = _mm512_set1_epi64(static_cast<long long>(kCombinations));
  const __m512i reject = _mm512_set1_epi32(static_cast<int>(kReject));

  std::size_t written = 0;
  while (written < count) {
    const __m256i word = times_9(_mm256_rol_epi64(times_5(s1), 7));
    const __m256i t = _mm256_slli_epi64(s1, 17);
    s2 = _mm256_xor_si256(s2, s0);
    s3 = _mm256_xor_si256(s3, s1);
    s1 = _mm256_xor_si256(s1, s2);
    s0 = _mm256_xor_si256(s0, s3);
    s2 = _mm256_xor_si256(s2, t);
    s3 = _mm256_rol_epi64(s3, 45);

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
        _mm512_mask_blend_epi8(gather.mask, _mm512_permutex2var_epi8(p2, gather.second, p3),
                               _mm512_permutex2var_epi8(p0, gather.first, p1));
    const __m512i coded = _mm512_permutexvar_epi8(results, code_table);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), _mm512_castsi512_si256(coded));
    written += SplitSpinGenerator::kRoundResults;
  }

  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[0].data()), s0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[1].data()), s1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[2].data()), s2);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words[3].data()), s3);
}

}  // namespace quintara::split_spin

#undef QUINTARA_AVX512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
