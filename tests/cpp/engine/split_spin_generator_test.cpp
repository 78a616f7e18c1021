#include "simulation/wheel/split_spin_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "plan/plan.hpp"
#include "simulation/wheel/split_spin_kernels.hpp"

namespace quintara {
namespace {

std::vector<std::uint8_t> drawn(
    SpinKernel kernel, std::uint64_t seed, std::size_t count,
    const SplitSpinGenerator::Codes& codes = SplitSpinGenerator::kResults) {
  SpinGenerator parent(seed);
  SplitSpinGenerator wheel(parent, kernel);
  std::vector<std::uint8_t> results(count);
  // Uneven pieces: a piece that is not a whole number of rounds ends in the slow path.
  const std::size_t pieces[] = {4, 32, 36, 1024, 60, 8};
  std::size_t done = 0;
  for (std::size_t k = 0; done < count; ++k) {
    const std::size_t piece = std::min(pieces[k % 6], count - done);
    wheel.fill(results.data() + done, piece, codes);
    done += piece;
  }
  return results;
}

// A seed gives the same results on any machine: every vector kernel this processor runs
// agrees with the portable one result for result, through rounds with rejected draws and
// pieces of any size.
TEST(SplitSpinGenerator, KernelsAgreeResultForResult) {
  if (!spin_kernel_available(SpinKernel::avx2)) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  SplitSpinGenerator::Codes colours{};
  for (std::size_t result = 0; result < colours.size(); ++result) {
    colours[result] =
        static_cast<std::uint8_t>(100 + static_cast<int>(colour_of(static_cast<int>(result))));
  }
  for (SpinKernel kernel : kSpinKernels) {
    if (kernel == SpinKernel::portable || !spin_kernel_available(kernel)) {
      continue;
    }
    SpinGenerator parent(1);
    ASSERT_EQ(SplitSpinGenerator(parent, kernel).kernel(), kernel);
    for (std::uint64_t seed : {1u, 2u, 20261222u}) {
      EXPECT_EQ(drawn(kernel, seed, 200000), drawn(SpinKernel::portable, seed, 200000))
          << spin_kernel_name(kernel);
      EXPECT_EQ(drawn(kernel, seed, 20000, colours),
                drawn(SpinKernel::portable, seed, 20000, colours))
          << spin_kernel_name(kernel);
    }
  }
}

// The wheel as the plain model of its rounds: four streams seeded as the generator seeds
// them; each round takes one word of every stream, and with every draw accepted and room
// for all 32 results lays them out as a round does, else writes each accepted draw's
// results in turn while room lasts. Every kernel, the portable one on any machine, agrees
// with it through rejected draws, pieces of any size and codes other than the results.
std::vector<std::uint8_t> modelled(std::uint64_t seed, std::size_t count,
                                   const SplitSpinGenerator::Codes& codes) {
  SpinGenerator parent(seed);
  std::vector<SpinGenerator> streams;
  for (int s = 0; s < 4; ++s) {
    std::array<std::uint64_t, 4> words{};
    for (auto& word : words) {
      word = parent.next();
    }
    streams.emplace_back(words);
  }
  const std::size_t pieces[] = {4, 32, 36, 1024, 60, 8};
  std::vector<std::uint8_t> results;
  for (std::size_t k = 0; results.size() < count; ++k) {
    const std::size_t end = results.size() + std::min(pieces[k % 6], count - results.size());
    while (results.size() < end) {
      std::uint32_t draws[8];
      bool all_accepted = true;
      for (std::size_t s = 0; s < 4; ++s) {
        const std::uint64_t word = streams[s].next();
        draws[2 * s] = static_cast<std::uint32_t>(word);
        draws[2 * s + 1] = static_cast<std::uint32_t>(word >> 32);
        all_accepted = all_accepted && split_spin::accepted(draws[2 * s]) &&
                       split_spin::accepted(draws[2 * s + 1]);
      }
      const std::size_t at = results.size();
      if (all_accepted && end - at >= 32) {
        results.resize(at + 32);
        for (std::size_t m = 0; m < 8; ++m) {
          std::uint64_t product = draws[m];
          for (std::size_t r = 0; r < 4; ++r) {
            product = (product & 0xFFFFFFFFu) * 37;
            results[at + split_spin::round_offset(m, r)] = codes[product >> 32];
          }
        }
      } else {
        results.resize(end);
        results.resize(at +
                       split_spin::write_accepted(draws, results.data() + at, end - at, codes));
      }
    }
  }
  return results;
}

TEST(SplitSpinGenerator, EveryKernelFollowsTheModelOfItsRounds) {
  SplitSpinGenerator::Codes shuffled{};
  for (std::size_t result = 0; result < shuffled.size(); ++result) {
    shuffled[result] = static_cast<std::uint8_t>((result * 11 + 5) % 37 + 64);
  }
  for (SpinKernel kernel : kSpinKernels) {
    if (!spin_kernel_available(kernel)) {
      continue;
    }
    for (std::uint64_t seed : {3u, 20261224u}) {
      EXPECT_EQ(drawn(kernel, seed, 100000), modelled(seed, 100000, SplitSpinGenerator::kResults))
          << spin_kernel_name(kernel);
      EXPECT_EQ(drawn(kernel, seed, 20000, shuffled), modelled(seed, 20000, shuffled))
          << spin_kernel_name(kernel);
    }
  }
}

// A kernel the processor lacks gives way to the widest one it has.
TEST(SplitSpinGenerator, FallsBackToAKernelTheProcessorRuns) {
  for (SpinKernel kernel : kSpinKernels) {
    SpinGenerator parent(1);
    EXPECT_TRUE(spin_kernel_available(SplitSpinGenerator(parent, kernel).kernel()));
  }
  EXPECT_TRUE(spin_kernel_available(default_spin_kernel()));
}

TEST(SplitSpinGenerator, WritesEachResultAsItsCode) {
  SplitSpinGenerator::Codes colours{};
  for (std::size_t result = 0; result < colours.size(); ++result) {
    colours[result] = static_cast<std::uint8_t>(colour_of(static_cast<int>(result)));
  }
  const auto results = drawn(default_spin_kernel(), 9, 4096);
  const auto coded = drawn(default_spin_kernel(), 9, 4096, colours);
  for (std::size_t i = 0; i < results.size(); ++i) {
    ASSERT_LE(results[i], 36);
    ASSERT_EQ(coded[i], static_cast<std::uint8_t>(colour_of(results[i]))) << i;
  }
  EXPECT_NE(drawn(default_spin_kernel(), 9, 64), drawn(default_spin_kernel(), 10, 64));
}

// The four results of a draw are the first four base-37 digits of u / 2^32, that is the
// digits of floor(u * 37^4 / 2^32), and a draw is kept exactly when the low half of
// u * 37^4 is at least 2^32 mod 37^4. Then every combination of four results has the same
// number of draws behind it: counted here over every draw for a spread of combinations,
// the first and last among them.
TEST(SplitSpinGenerator, KeepsTheSameNumberOfDrawsForEveryCombination) {
  constexpr std::uint64_t kCombinations = 37ull * 37 * 37 * 37;
  constexpr std::uint64_t kDrawsEach = (1ull << 32) / kCombinations;  // 2291
  for (std::uint64_t combination = 0; combination < kCombinations; combination += 1873) {
    for (std::uint64_t h : {combination, kCombinations - 1 - combination}) {
      // The draws u with floor(u * 37^4 / 2^32) = h.
      const std::uint64_t first = (h << 32) / kCombinations + ((h << 32) % kCombinations != 0);
      const std::uint64_t end = std::min<std::uint64_t>(
          ((h + 1) << 32) / kCombinations + (((h + 1) << 32) % kCombinations != 0), 1ull << 32);
      std::uint64_t kept = 0;
      for (std::uint64_t u = first; u < end; ++u) {
        const std::uint32_t draws[8] = {static_cast<std::uint32_t>(u)};
        std::uint8_t out[4] = {};
        const std::size_t written =
            split_spin::write_accepted(draws, out, 4, SplitSpinGenerator::kResults);
        ASSERT_EQ(written != 0, split_spin::accepted(static_cast<std::uint32_t>(u)));
        if (written == 0) {
          continue;
        }
        ++kept;
        std::uint64_t digits = h;
        for (int k = 3; k >= 0; --k) {
          ASSERT_EQ(out[k], digits % 37) << "draw " << u << " result " << k;
          digits /= 37;
        }
      }
      ASSERT_EQ(kept, kDrawsEach) << "combination " << h;
    }
  }
}

}  // namespace
}  // namespace quintara
