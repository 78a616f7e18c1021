#include "spin_generator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "estimate.hpp"
#include "simulator.hpp"
#include "spin_stream.hpp"

namespace quintara {
namespace {

TEST(SpinGenerator, DrawsEveryResultEquallyOften) {
  SpinGenerator spins(123456789);
  std::array<double, 37> counts{};
  constexpr long kDraws = 3'700'000;
  for (long i = 0; i < kDraws; ++i) {
    const int result = spins.spin();
    ASSERT_GE(result, 0);
    ASSERT_LE(result, 36);
    ++counts[static_cast<std::size_t>(result)];
  }
  const double expected = static_cast<double>(kDraws) / 37.0;
  double chi_square = 0.0;
  for (double count : counts) {
    chi_square += (count - expected) * (count - expected) / expected;
  }
  // 36 degrees of freedom: 67.0 is the 0.1% critical value.
  EXPECT_LT(chi_square, 67.0) << "chi-square " << chi_square;
}

TEST(SpinGenerator, SameSeedSameStreamAndChildrenDiffer) {
  SpinGenerator a(42);
  SpinGenerator b(42);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(a.spin(), b.spin());
  }
  SpinStream stream{SpinGenerator(42)};
  SpinGenerator first = stream.fork();
  SpinGenerator second = stream.fork();
  EXPECT_FALSE(first == second);
}

// Two host threads may estimate at once; run under ThreadSanitizer this shows that they
// share the process stream without a race.
TEST(SpinStream, ServesConcurrentEstimatesAndRuns) {
  const RunParameters parameters{1, 100, 20, 100};
  std::vector<double> percentages(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < percentages.size(); ++t) {
    threads.emplace_back([&, t] {
      percentages[t] = estimate_percentage(parameters);
      for (int run = 0; run < 200; ++run) {
        SpinStream::process().with_generator(
            [&](SpinGenerator& spins) { return simulate_literal(parameters, spins); });
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (double percentage : percentages) {
    EXPECT_GT(percentage, 60.0);
    EXPECT_LT(percentage, 80.0);
  }
}

}  // namespace
}  // namespace quintara
