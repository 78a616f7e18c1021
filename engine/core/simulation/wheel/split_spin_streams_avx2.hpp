// The four xoshiro256** streams of the split generator in the four 64-bit lanes of one
// AVX2 vector per state word, shared by the AVX2 and AVX-512 kernels.
//
// Every function here carries the AVX2 target attribute, so it inlines into either
// kernel and is reached, like them, only after the processor check.
#pragma once

#include "simulation/wheel/split_spin_kernels.hpp"

#if QUINTARA_AVX2_KERNEL

#include <immintrin.h>

#define QUINTARA_AVX2 __attribute__((target("avx2")))

namespace quintara::split_spin {

class VectorStreams {
 public:
  QUINTARA_AVX2 explicit VectorStreams(const SplitSpinGenerator::State& words) noexcept
      : s0_(load(words[0])), s1_(load(words[1])), s2_(load(words[2])), s3_(load(words[3])) {}

  QUINTARA_AVX2 void store(SplitSpinGenerator::State& words) const noexcept {
    store(words[0], s0_);
    store(words[1], s1_);
    store(words[2], s2_);
    store(words[3], s3_);
  }

  // One xoshiro256** step of every stream: the four words, one per lane.
  QUINTARA_AVX2 __m256i next() noexcept {
    const __m256i word = times_9(rotl<7>(times_5(s1_)));
    const __m256i t = _mm256_slli_epi64(s1_, 17);
    s2_ = _mm256_xor_si256(s2_, s0_);
    s3_ = _mm256_xor_si256(s3_, s1_);
    s1_ = _mm256_xor_si256(s1_, s2_);
    s0_ = _mm256_xor_si256(s0_, s3_);
    s2_ = _mm256_xor_si256(s2_, t);
    s3_ = rotl<45>(s3_);
    return word;
  }

 private:
  QUINTARA_AVX2 static __m256i load(const std::array<std::uint64_t, 4>& word) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word.data()));
  }
  QUINTARA_AVX2 static void store(std::array<std::uint64_t, 4>& word, __m256i value) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(word.data()), value);
  }
  QUINTARA_AVX2 static __m256i times_5(__m256i x) noexcept {
    return _mm256_add_epi64(_mm256_slli_epi64(x, 2), x);
  }
  QUINTARA_AVX2 static __m256i times_9(__m256i x) noexcept {
    return _mm256_add_epi64(_mm256_slli_epi64(x, 3), x);
  }
  template <int k>
  QUINTARA_AVX2 static __m256i rotl(__m256i x) noexcept {
    return _mm256_or_si256(_mm256_slli_epi64(x, k), _mm256_srli_epi64(x, 64 - k));
  }

  __m256i s0_, s1_, s2_, s3_;
};

}  // namespace quintara::split_spin

#endif
