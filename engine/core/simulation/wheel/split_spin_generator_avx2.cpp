// The split generator's AVX2 kernel: the four streams in the four 64-bit lanes of a
// vector, and a round of 32 results in a few dozen instructions.
//
// Only the functions here are compiled for AVX2, by their target attribute; the file is
// built like every other, so nothing shared with the rest of the engine (an inline
// function of the standard library, say) can come out of it with AVX2 instructions in
// it. Callers reach the kernel only after the processor check.
#include "simulation/wheel/split_spin_streams_avx2.hpp"

#if QUINTARA_AVX2_KERNEL

namespace quintara::split_spin {

namespace {

// Looks up each byte 0..36 of `results` in a 37-entry table held as three 16-byte
// pieces, each in both halves of a vector (the byte shuffle looks up within halves).
struct CodeTable {
  __m256i piece[3];
};

QUINTARA_AVX2 inline CodeTable load_codes(const SplitSpinGenerator::Codes& codes) {
  alignas(16) std::uint8_t bytes[48] = {};
  for (std::size_t result = 0; result < codes.size(); ++result) {
    bytes[result] = codes[result];
  }
  CodeTable table;
  for (std::size_t k = 0; k < 3; ++k) {
    table.piece[k] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k)));
  }
  return table;
}

QUINTARA_AVX2 inline __m256i look_up(const CodeTable& table, __m256i results) {
  const __m256i sixteen = _mm256_set1_epi8(16);
  const __m256i above_15 = _mm256_cmpgt_epi8(results, _mm256_set1_epi8(15));
  const __m256i above_31 = _mm256_cmpgt_epi8(results, _mm256_set1_epi8(31));
  // The shuffle reads the low four bits of each index.
  const __m256i first = _mm256_shuffle_epi8(table.piece[0], results);
  const __m256i second = _mm256_shuffle_epi8(table.piece[1], _mm256_sub_epi8(results, sixteen));
  const __m256i third = _mm256_shuffle_epi8(
      table.piece[2], _mm256_sub_epi8(results, _mm256_add_epi8(sixteen, sixteen)));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(first, second, above_15), third, above_31);
}

}  // namespace

QUINTARA_AVX2 void fill_avx2(SplitSpinGenerator::State& words, std::uint8_t* out, std::size_t count,
                             const SplitSpinGenerator::Codes& codes) noexcept {
  const CodeTable code_table = load_codes(codes);
  VectorStreams streams(words);
  const __m256i outcomes = _mm256_set1_epi64x(kOutcomes);
  const __m256i combinations = _mm256_set1_epi64x(static_cast<long long>(kCombinations));
  const __m256i reject = _mm256_set1_epi32(static_cast<int>(kReject));

  std::size_t written = 0;
  while (written < count) {
    const __m256i word = streams.next();

    // Draws 0, 2, 4, 6 are the low halves of the words, 1, 3, 5, 7 the high halves; the
    // multiplications read the low half of each 64-bit lane.
    __m256i even = word;
    __m256i odd = _mm256_srli_epi64(word, 32);
    const __m256i test =
        _mm256_blend_epi32(_mm256_mul_epu32(even, combinations),
                           _mm256_slli_epi64(_mm256_mul_epu32(odd, combinations), 32), 0xAA);
    const __m256i kept = _mm256_cmpeq_epi32(_mm256_max_epu32(test, reject), test);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(kept)) != 0xFF ||
        count - written < SplitSpinGenerator::kRoundResults) {
      alignas(32) std::uint32_t draws[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(draws), word);
      written += write_accepted(draws, out + written, count - written, codes);
      continue;
    }

    __m256i results[4];
    for (__m256i& result : results) {
      even = _mm256_mul_epu32(even, outcomes);
      odd = _mm256_mul_epu32(odd, outcomes);
      result = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    }
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(results[0], results[1]),
                                               _mm256_packus_epi32(results[2], results[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), look_up(code_table, packed));
    written += SplitSpinGenerator::kRoundResults;
  }

  streams.store(words);
}

}  // namespace quintara::split_spin

#endif
