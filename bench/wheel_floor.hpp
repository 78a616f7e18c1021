// The floor of an estimate's work on this machine: the cheapest exact draw of wheel
// results that the estimate's generator class allows on each instruction set, and a bare
// walk at the estimate's own step and entry width.
//
// The generator class is the estimate's: xoshiro256** streams, each 32-bit half of a
// word read as four base-37 digits with Lemire's rejection test on 37^4, every result
// written as its colour's place in a row. The floor is free to pick what the estimate
// may not: how many streams, how their results are laid out, and what a rejected draw
// costs. Its AVX-512 kernel steps sixteen streams, two sets of eight 64-bit lanes that
// the processor overlaps, and splits both halves of every word; a vector of sixteen
// draws with one rejected is thrown away whole (about one in 200), so the common path
// has no branch but the loop's. Rotations are single instructions, the digits are placed
// by shifts and one three-way logic operation each, and one byte permutation codes 64
// results. Its AVX2 kernel steps the same sixteen streams as four sets of four lanes:
// AVX2 multiplies only the low 32-bit halves of 64-bit lanes and has no rotation, no
// three-way logic and no byte lookup wider than 16 entries, so the halves are split by
// two chains of four multiplications, packed to bytes by three pack instructions and
// coded by three 16-entry lookups and two blends; four independent sets keep the
// multiplier busy while each chain waits. Its portable kernel is scalar: two streams,
// each draw split two results at a time by a multiplication by 37^2 and a lookup of a
// table of coded pairs, the cheapest split found for general-purpose registers (one
// result at a time takes twice the multiplications; four at a time would need a
// table of 37^4 entries, far beyond the caches). Their results are not the estimate's
// (the streams and their order differ), but each is exactly uniform and independent of
// the others, which `check_floor_wheel` checks for every kernel with chi-square tests
// of single results, pairs and three-result codes.
//
// The walk: eight lanes, three results per load from rows of 27 bare 64-bit entries
// (the estimate's width), each entry the byte offset of the row it leads to; the codes
// of a lane's three results are weighted and summed for all eight lanes in one 64-bit
// word, as the estimate makes them, and nothing is counted.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/state_table.hpp"
#include "simulation/wheel/spin_generator.hpp"
#include "simulation/wheel/split_spin_generator.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUINTARA_FLOOR_AVX512 1
#define QUINTARA_FLOOR_AVX512_TARGET \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#else
#define QUINTARA_FLOOR_AVX512 0
#endif

namespace quintara::bench {

// Sixteen xoshiro256** streams for the AVX-512 floor kernel, word-major: `words[set][i]`
// holds word i of eight streams.
struct FloorStreams {
  alignas(64) std::uint64_t words[2][4][8];

  explicit FloorStreams(SpinGenerator& parent) {
    for (auto& set : words) {
      for (auto& word : set) {
        for (auto& lane : word) {
          std::uint64_t z = 0;
          for (int k = 0; k < 3; ++k) {
            z = z * std::uint64_t{37} + static_cast<std::uint64_t>(parent.spin());
          }
          for (int k = 0; k < 3; ++k) {
            z += std::uint64_t{0x9E3779B97F4A7C15};
            z = (z ^ (z >> 30)) * std::uint64_t{0xBF58476D1CE4E5B9};
            z = (z ^ (z >> 27)) * std::uint64_t{0x94D049BB133111EB};
            z ^= z >> 31;
          }
          lane = z | 1;
        }
      }
    }
  }
};

// The portable floor: two streams stepped side by side, whose eight registers of state
// the processor's sixteen hold with room for the work; each 32-bit draw split two
// results at a time by one multiplication by 37^2 and one lookup of a 1,369-entry table
// of coded pairs (half the multiplications and lookups of one at a time), and the 16
// results of a step written over by the next step when one of its four draws is rejected.
class PortableFloor {
 public:
  explicit PortableFloor(const SplitSpinGenerator::Codes& codes) noexcept {
    for (std::size_t first = 0; first < 37; ++first) {
      for (std::size_t second = 0; second < 37; ++second) {
        pairs_[first * 37 + second] = static_cast<std::uint16_t>(codes[first] | codes[second] << 8);
      }
    }
  }

  // Fills `out` with `count` results (a multiple of 16) from the first two streams.
  void fill(FloorStreams& streams, std::uint8_t* out, std::size_t count) const noexcept {
    std::uint64_t a0 = streams.words[0][0][0], a1 = streams.words[0][1][0],
                  a2 = streams.words[0][2][0], a3 = streams.words[0][3][0];
    std::uint64_t b0 = streams.words[0][0][1], b1 = streams.words[0][1][1],
                  b2 = streams.words[0][2][1], b3 = streams.words[0][3][1];
    std::size_t written = 0;
    while (written < count) {
      const std::uint64_t first = step(a0, a1, a2, a3);
      const std::uint64_t second = step(b0, b1, b2, b3);
      const bool kept = write(first, out + written) & write(second, out + written + 8);
      written += kept ? 16 : 0;
    }
    streams.words[0][0][0] = a0, streams.words[0][1][0] = a1, streams.words[0][2][0] = a2,
    streams.words[0][3][0] = a3;
    streams.words[0][0][1] = b0, streams.words[0][1][1] = b1, streams.words[0][2][1] = b2,
    streams.words[0][3][1] = b3;
  }

 private:
  static std::uint64_t step(std::uint64_t& s0, std::uint64_t& s1, std::uint64_t& s2,
                            std::uint64_t& s3) noexcept {
    const std::uint64_t five = s1 * 5;
    const std::uint64_t word = ((five << 7) | (five >> 57)) * 9;
    const std::uint64_t t = s1 << 17;
    s2 ^= s0;
    s3 ^= s1;
    s1 ^= s2;
    s0 ^= s3;
    s2 ^= t;
    s3 = (s3 << 45) | (s3 >> 19);
    return word;
  }

  // The eight results of a word's two draws, two at a time; whether both are accepted.
  bool write(std::uint64_t word, std::uint8_t* out) const noexcept {
    constexpr std::uint64_t kPairs = 37 * 37;
    constexpr std::uint32_t kReject =
        static_cast<std::uint32_t>((1ull << 32) % (37ull * 37 * 37 * 37));
    bool kept = true;
    for (int half = 0; half < 2; ++half) {
      const auto draw = static_cast<std::uint32_t>(word >> (32 * half));
      kept &= static_cast<std::uint32_t>(std::uint64_t{draw} * (kPairs * kPairs)) >= kReject;
      std::uint64_t product = std::uint64_t{draw} * kPairs;
      const unsigned results_01 = pairs_[product >> 32];
      product = static_cast<std::uint64_t>(static_cast<std::uint32_t>(product)) * kPairs;
      const unsigned results_23 = pairs_[product >> 32];
      std::memcpy(out + 4 * half, &results_01, 2);
      std::memcpy(out + 4 * half + 2, &results_23, 2);
    }
    return kept;
  }

  std::uint16_t pairs_[37 * 37];
};

#if QUINTARA_FLOOR_AVX512

#define QUINTARA_FLOOR_AVX2_TARGET __attribute__((target("avx2")))

namespace floor_detail {

// Four xoshiro256** streams, one per 64-bit lane.
struct Set256 {
  __m256i s0, s1, s2, s3;
};

template <int k>
QUINTARA_FLOOR_AVX2_TARGET inline __m256i rotl256(__m256i x) noexcept {
  return _mm256_or_si256(_mm256_slli_epi64(x, k), _mm256_srli_epi64(x, 64 - k));
}

QUINTARA_FLOOR_AVX2_TARGET inline __m256i next_word(Set256& s) noexcept {
  const __m256i five = _mm256_add_epi64(_mm256_slli_epi64(s.s1, 2), s.s1);
  const __m256i rotated = rotl256<7>(five);
  const __m256i word = _mm256_add_epi64(_mm256_slli_epi64(rotated, 3), rotated);
  const __m256i t = _mm256_slli_epi64(s.s1, 17);
  s.s2 = _mm256_xor_si256(s.s2, s.s0);
  s.s3 = _mm256_xor_si256(s.s3, s.s1);
  s.s1 = _mm256_xor_si256(s.s1, s.s2);
  s.s0 = _mm256_xor_si256(s.s0, s.s3);
  s.s2 = _mm256_xor_si256(s.s2, t);
  s.s3 = rotl256<45>(s.s3);
  return word;
}

// A 37-entry code table as three 16-byte pieces, each in both halves of a vector: the
// byte shuffle looks up within halves, and AVX2 has no wider one.
struct CodePieces {
  __m256i piece[3];
};

QUINTARA_FLOOR_AVX2_TARGET inline CodePieces load_pieces(const SplitSpinGenerator::Codes& codes) {
  alignas(16) std::uint8_t bytes[48] = {};
  std::memcpy(bytes, codes.data(), codes.size());
  CodePieces table;
  for (std::size_t k = 0; k < 3; ++k) {
    table.piece[k] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k)));
  }
  return table;
}

// The 32 results of one word of four streams, coded, into `out`; false when a draw of
// the eight is rejected (the 32 bytes are then written over by the next word).
QUINTARA_FLOOR_AVX2_TARGET inline bool split_word(__m256i word, const CodePieces& table,
                                                  std::uint8_t* out) noexcept {
  const __m256i outcomes = _mm256_set1_epi64x(37);
  const __m256i reject = _mm256_set1_epi32(static_cast<int>((1ull << 32) % (37ull * 37 * 37 * 37)));
  __m256i even = word;
  __m256i odd = _mm256_srli_epi64(word, 32);
  __m256i results[4];
  for (__m256i& result : results) {
    even = _mm256_mul_epu32(even, outcomes);
    odd = _mm256_mul_epu32(odd, outcomes);
    result = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  }
  // The fractions left in the low halves of the fourth products are those of the draws
  // times 37^4, side by side: a draw is kept when its fraction is at or above the
  // rejection bound, the unsigned maximum of the two being it.
  const __m256i test = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
  const __m256i kept = _mm256_cmpeq_epi32(_mm256_max_epu32(test, reject), test);
  const __m256i digits = _mm256_packus_epi16(_mm256_packus_epi32(results[0], results[1]),
                                             _mm256_packus_epi32(results[2], results[3]));
  // The shuffle reads the low four bits of each index: each piece's own place.
  const __m256i above_15 = _mm256_cmpgt_epi8(digits, _mm256_set1_epi8(15));
  const __m256i above_31 = _mm256_cmpgt_epi8(digits, _mm256_set1_epi8(31));
  const __m256i first = _mm256_shuffle_epi8(table.piece[0], digits);
  const __m256i second = _mm256_shuffle_epi8(table.piece[1], digits);
  const __m256i third = _mm256_shuffle_epi8(table.piece[2], digits);
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(out),
      _mm256_blendv_epi8(_mm256_blendv_epi8(first, second, above_15), third, above_31));
  return _mm256_movemask_epi8(kept) == -1;
}

}  // namespace floor_detail

// Fills `out` with `count` results (a multiple of 128), each as `codes[result]`, from the
// sixteen streams as four sets of four lanes.
QUINTARA_FLOOR_AVX2_TARGET inline void fill_floor_avx2(FloorStreams& streams, std::uint8_t* out,
                                                       std::size_t count,
                                                       const SplitSpinGenerator::Codes& codes) {
  const floor_detail::CodePieces table = floor_detail::load_pieces(codes);
  floor_detail::Set256 sets[4];
  const auto lanes = [&](int set, int word) {
    return reinterpret_cast<__m256i*>(&streams.words[set / 2][word][4 * (set % 2)]);
  };
  for (int set = 0; set < 4; ++set) {
    sets[set] = {_mm256_load_si256(lanes(set, 0)), _mm256_load_si256(lanes(set, 1)),
                 _mm256_load_si256(lanes(set, 2)), _mm256_load_si256(lanes(set, 3))};
  }
  std::size_t written = 0;
  while (written + 128 <= count) {
    for (floor_detail::Set256& set : sets) {
      written += floor_detail::split_word(floor_detail::next_word(set), table, out + written)
                     ? std::size_t{32}
                     : std::size_t{0};
    }
  }
  alignas(32) std::uint8_t last[32];
  while (written < count) {
    if (floor_detail::split_word(floor_detail::next_word(sets[0]), table, last)) {
      std::memcpy(out + written, last, 32);
      written += 32;
    }
  }
  for (int set = 0; set < 4; ++set) {
    _mm256_store_si256(lanes(set, 0), sets[set].s0);
    _mm256_store_si256(lanes(set, 1), sets[set].s1);
    _mm256_store_si256(lanes(set, 2), sets[set].s2);
    _mm256_store_si256(lanes(set, 3), sets[set].s3);
  }
}

// GCC's 512-bit intrinsics pass an undefined vector as the lanes a full mask never keeps,
// and GCC 12 then warns that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace floor_detail {

struct Set512 {
  __m512i s0, s1, s2, s3;
};

QUINTARA_FLOOR_AVX512_TARGET inline __m512i next_word(Set512& s) noexcept {
  const __m512i five = _mm512_add_epi64(_mm512_slli_epi64(s.s1, 2), s.s1);
  const __m512i rotated = _mm512_rol_epi64(five, 7);
  const __m512i word = _mm512_add_epi64(_mm512_slli_epi64(rotated, 3), rotated);
  const __m512i t = _mm512_slli_epi64(s.s1, 17);
  s.s2 = _mm512_xor_si512(s.s2, s.s0);
  s.s3 = _mm512_xor_si512(s.s3, s.s1);
  s.s1 = _mm512_xor_si512(s.s1, s.s2);
  s.s0 = _mm512_xor_si512(s.s0, s.s3);
  s.s2 = _mm512_xor_si512(s.s2, t);
  s.s3 = _mm512_rol_epi64(s.s3, 45);
  return word;
}

// A mask of byte k of every 64-bit lane.
QUINTARA_FLOOR_AVX512_TARGET inline __m512i byte_mask(int k) noexcept {
  return _mm512_set1_epi64(static_cast<long long>(std::uint64_t{0xFF} << (8 * k)));
}

// a | (b & mask), in one instruction.
QUINTARA_FLOOR_AVX512_TARGET inline __m512i or_masked(__m512i a, __m512i b, __m512i mask) noexcept {
  return _mm512_ternarylogic_epi64(a, b, mask, 0xF8);
}

// The 64 results of one word of eight streams, coded, into `out`; false, with nothing
// written, when a draw of the sixteen is rejected.
QUINTARA_FLOOR_AVX512_TARGET inline bool split_word(__m512i word, __m512i code_table,
                                                    std::uint8_t* out) noexcept {
  const __m512i outcomes = _mm512_set1_epi64(37);
  const __m512i reject = _mm512_set1_epi32(static_cast<int>((1ull << 32) % (37ull * 37 * 37 * 37)));
  const __m512i high = _mm512_srli_epi64(word, 32);
  // Each product holds a digit in bits 32..37 above the fraction left over.
  const __m512i p0 = _mm512_mul_epu32(word, outcomes);
  const __m512i p1 = _mm512_mul_epu32(p0, outcomes);
  const __m512i p2 = _mm512_mul_epu32(p1, outcomes);
  const __m512i p3 = _mm512_mul_epu32(p2, outcomes);
  const __m512i q0 = _mm512_mul_epu32(high, outcomes);
  const __m512i q1 = _mm512_mul_epu32(q0, outcomes);
  const __m512i q2 = _mm512_mul_epu32(q1, outcomes);
  const __m512i q3 = _mm512_mul_epu32(q2, outcomes);
  __m512i digits = _mm512_srli_epi64(p0, 32);
  digits = or_masked(digits, _mm512_srli_epi64(p1, 24), byte_mask(1));
  digits = or_masked(digits, _mm512_srli_epi64(p2, 16), byte_mask(2));
  digits = or_masked(digits, _mm512_srli_epi64(p3, 8), byte_mask(3));
  digits = or_masked(digits, q0, byte_mask(4));
  digits = or_masked(digits, _mm512_slli_epi64(q1, 8), byte_mask(5));
  digits = or_masked(digits, _mm512_slli_epi64(q2, 16), byte_mask(6));
  digits = or_masked(digits, _mm512_slli_epi64(q3, 24), byte_mask(7));
  _mm512_storeu_si512(out, _mm512_permutexvar_epi8(digits, code_table));
  // The fraction left in the low half of the fourth product is that of the draw times
  // 37^4: Lemire's test needs no multiplication of its own.
  const __mmask16 rejected = _mm512_mask_cmplt_epu32_mask(0x5555, p3, reject) |
                             _mm512_mask_cmplt_epu32_mask(0x5555, q3, reject);
  return rejected == 0;
}

}  // namespace floor_detail

// Fills `out` with `count` results (a multiple of 64), each as `codes[result]`.
QUINTARA_FLOOR_AVX512_TARGET inline void fill_floor_avx512(FloorStreams& streams, std::uint8_t* out,
                                                           std::size_t count,
                                                           const SplitSpinGenerator::Codes& codes) {
  const __m512i code_table = _mm512_maskz_loadu_epi8((std::uint64_t{1} << 37) - 1, codes.data());
  floor_detail::Set512 a{
      _mm512_load_si512(streams.words[0][0]), _mm512_load_si512(streams.words[0][1]),
      _mm512_load_si512(streams.words[0][2]), _mm512_load_si512(streams.words[0][3])};
  floor_detail::Set512 b{
      _mm512_load_si512(streams.words[1][0]), _mm512_load_si512(streams.words[1][1]),
      _mm512_load_si512(streams.words[1][2]), _mm512_load_si512(streams.words[1][3])};
  std::size_t written = 0;
  while (written + 128 <= count) {
    // A rejected vector is written over by the next.
    written += floor_detail::split_word(floor_detail::next_word(a), code_table, out + written)
                   ? std::size_t{64}
                   : std::size_t{0};
    written += floor_detail::split_word(floor_detail::next_word(b), code_table, out + written)
                   ? std::size_t{64}
                   : std::size_t{0};
  }
  alignas(64) std::uint8_t last[64];
  while (written < count) {
    if (floor_detail::split_word(floor_detail::next_word(a), code_table, last)) {
      std::memcpy(out + written, last, 64);
      written += 64;
    }
  }
  const floor_detail::Set512* sets[2] = {&a, &b};
  for (int set = 0; set < 2; ++set) {
    _mm512_store_si512(streams.words[set][0], sets[set]->s0);
    _mm512_store_si512(streams.words[set][1], sets[set]->s1);
    _mm512_store_si512(streams.words[set][2], sets[set]->s2);
    _mm512_store_si512(streams.words[set][3], sets[set]->s3);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

// Chi-square statistics of the floor kernel's results, as standard deviations from the
// mean of their distribution: single results (36 degrees of freedom), pairs of
// neighbours (1,368) and the three-result colour codes a lane walks by (26). Returns
// whether all three lie within 5 of it.
template <class Fill>
bool check_floor_wheel(const char* kernel, Fill&& fill) {
  constexpr std::size_t kResults = std::size_t{1} << 24;
  std::vector<std::uint8_t> results(kResults);
  fill(results.data(), results.size());
  std::vector<double> singles(37), pairs(37 * 37), triples(27);
  for (std::size_t i = 0; i < kResults; ++i) {
    singles[results[i]] += 1;
  }
  for (std::size_t i = 0; i + 1 < kResults; i += 2) {
    pairs[results[i] * 37u + results[i + 1]] += 1;
  }
  for (std::size_t i = 0; i + 2 < kResults; i += 3) {
    triples[9u * kColourIndex[results[i]] + 3u * kColourIndex[results[i + 1]] +
            kColourIndex[results[i + 2]]] += 1;
  }
  const auto z = [](const std::vector<double>& counts, const auto& expected_share) {
    double total = 0;
    for (double count : counts) {
      total += count;
    }
    double chi = 0;
    for (std::size_t cell = 0; cell < counts.size(); ++cell) {
      const double expected = total * expected_share(cell);
      chi += (counts[cell] - expected) * (counts[cell] - expected) / expected;
    }
    const double freedom = static_cast<double>(counts.size() - 1);
    return (chi - freedom) / std::sqrt(2 * freedom);
  };
  const double share[3] = {1.0 / 37, 18.0 / 37, 18.0 / 37};
  const double z1 = z(singles, [](std::size_t) { return 1.0 / 37; });
  const double z2 = z(pairs, [](std::size_t) { return 1.0 / (37.0 * 37); });
  const double z3 = z(triples, [&](std::size_t cell) {
    return share[cell / 9] * share[cell / 3 % 3] * share[cell % 3];
  });
  std::printf(
      "  the floor's %s wheel, chi-square over %zu results: singles %+.2f, pairs %+.2f, "
      "three-result codes %+.2f standard deviations\n",
      kernel, kResults, z1, z2, z3);
  return std::fabs(z1) < 5 && std::fabs(z2) < 5 && std::fabs(z3) < 5;
}

// Rows of 27 bare 64-bit entries, three results per load, for one counting table, and
// the bare walk over them.
class BareThreeStepWalk {
 public:
  static constexpr std::size_t kLanes = 8;
  static constexpr std::size_t kRowBytes = 27 * sizeof(std::uint64_t);

  explicit BareThreeStepWalk(const CountingTable& table) : rows_(table.size() * 27) {
    const auto next_row = [&](std::size_t row, std::size_t colour) {
      return static_cast<std::size_t>(StateTable::row_of(table.rows()[row].next[colour]));
    };
    for (std::size_t row = 0; row < table.size(); ++row) {
      for (std::size_t code = 0; code < 27; ++code) {
        const std::size_t to = next_row(next_row(next_row(row, code / 9), code / 3 % 3), code % 3);
        rows_[row * 27 + code] = to * kRowBytes;
      }
    }
    start_ = StateTable::row_of(CountingTable::start_entry()) * kRowBytes;
  }

  // Walks `count` results, written as colour index times 8 bytes, in groups of three
  // steps of eight lanes.
  std::uint64_t walk(const std::uint8_t* results, std::size_t count) const noexcept {
    const auto* rows = reinterpret_cast<const unsigned char*>(rows_.data());
    std::uint64_t l0 = start_, l1 = start_, l2 = start_, l3 = start_, l4 = start_, l5 = start_,
                  l6 = start_, l7 = start_;
    const auto step = [rows](std::uint64_t& lane, std::uint64_t codes, int k) {
      std::memcpy(&lane, rows + lane + ((codes >> (8 * k)) & 0xFF), sizeof lane);
    };
    for (std::size_t s = 0; s + 3 * kLanes <= count; s += 3 * kLanes) {
      std::uint64_t a, b, c;
      std::memcpy(&a, results + s, 8);
      std::memcpy(&b, results + s + 8, 8);
      std::memcpy(&c, results + s + 16, 8);
      const std::uint64_t codes = 9 * a + 3 * b + c;
      step(l0, codes, 0);
      step(l1, codes, 1);
      step(l2, codes, 2);
      step(l3, codes, 3);
      step(l4, codes, 4);
      step(l5, codes, 5);
      step(l6, codes, 6);
      step(l7, codes, 7);
    }
    return l0 + l1 + l2 + l3 + l4 + l5 + l6 + l7;
  }

 private:
  std::vector<std::uint64_t> rows_;
  std::uint64_t start_ = 0;
};

}  // namespace quintara::bench
