#include "simulation/wheel/spin_generator.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "simulation/play/simulator.hpp"
#include "simulation/runs/estimate.hpp"
#include "simulation/wheel/spin_stream.hpp"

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
  SpinGenerator first = stream.split();
  SpinGenerator second = stream.split();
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

#if !defined(_WIN32)
// Draws a few results from the process stream in a forked child and sends them back.
std::array<int, 16> draws_in_child() {
  int pipe_ends[2];
  EXPECT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);  // a child stuck on an inherited lock dies instead of hanging the test
    std::array<int, 16> draws{};
    SpinStream::process().with_generator([&](SpinGenerator& spins) {
      for (int& draw : draws) {
        draw = spins.spin();
      }
      return 0;
    });
    const ssize_t written = ::write(pipe_ends[1], draws.data(), sizeof draws);
    ::_exit(written == static_cast<ssize_t>(sizeof draws) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::array<int, 16> draws{};
  const ssize_t got = ::read(pipe_ends[0], draws.data(), sizeof draws);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof draws));
  return draws;
}

// A host that forks worker processes must not get the same runs in each of them, nor a
// worker stuck on a lock that another thread held at the fork.
TEST(SpinStream, ForkedChildrenDrawTheirOwnStreamEvenWhileAnotherThreadHoldsIt) {
  const auto first = draws_in_child();
  const auto second = draws_in_child();
  EXPECT_NE(first, second);

  std::atomic<bool> running{true};
  std::thread busy([&] {
    while (running) {
      SpinStream::process().with_generator([](SpinGenerator& spins) {
        int sum = 0;
        for (int i = 0; i < 1000; ++i) {
          sum += spins.spin();
        }
        return sum;
      });
    }
  });
  for (int i = 0; i < 40; ++i) {
    draws_in_child();
  }
  running = false;
  busy.join();
}
#endif

}  // namespace
}  // namespace quintara
