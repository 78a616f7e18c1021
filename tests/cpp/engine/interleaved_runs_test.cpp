#include "simulation/runs/interleaved_runs.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "simulation/tables/counting_table.hpp"
#include "simulation/wheel/split_spin_generator.hpp"
#include "walked_tables.hpp"

namespace quintara {
namespace {

using testing::kWalkedTables;
using testing::table_for;

// The strides that take several results per load, each on every table whatever its size.
constexpr Stride kWideStrides[] = {Stride::widest, Stride::three, Stride::two};

const char* stride_name(Stride stride) {
  switch (stride) {
    case Stride::widest:
      return "widest";
    case Stride::three:
      return "three";
    case Stride::two:
      return "two";
    case Stride::one:
      return "one";
  }
  return "?";
}

// Several results per load count the very runs that one per load counts, from the very
// results: any count of runs, whatever the stretches of the walk leave over after their
// whole groups of steps, and the wheels are left at the same draw.
TEST(InterleavedRuns, CountTheSameRunsOnEveryStrideAsOneStepAtATime) {
  for (const RunParameters& parameters : kWalkedTables) {
    const auto table = table_for(parameters);
    ASSERT_TRUE(table.has_value());
    for (int runs :
         {1, 7, 8, 9, 16, 17, 23, 24, 25, 255, 256, 257, 1001, 10000, 3 * kProgressInterval + 5}) {
      const auto seed = static_cast<std::uint64_t>(runs);
      SpinGenerator narrow_parent(seed);
      SplitSpinGenerator narrow(narrow_parent);
      const int expected = count_interleaved(*table, narrow, runs, {}, Stride::one);
      std::array<std::uint8_t, 32> narrow_next;
      narrow.fill(narrow_next.data(), narrow_next.size());
      for (Stride stride : kWideStrides) {
        SpinGenerator wide_parent(seed);
        SplitSpinGenerator wide(wide_parent);
        EXPECT_EQ(count_interleaved(*table, wide, runs, {}, stride), expected)
            << table->size() << " rows, " << runs << " runs, stride " << stride_name(stride);
        std::array<std::uint8_t, 32> wide_next;
        wide.fill(wide_next.data(), wide_next.size());
        EXPECT_EQ(wide_next, narrow_next)
            << table->size() << " rows, " << runs << " runs, stride " << stride_name(stride);
      }
    }
  }
}

// A count may run within another's progress report, on the same thread, as a host's
// report may start one: each keeps its own wide rows, and both count what they count
// alone, whichever of them has the larger table.
TEST(InterleavedRuns, KeepTheirRowsWhenAnotherCountRunsWithinTheirReport) {
  const auto small = table_for({0.25, 10, 1, 5});
  const auto large = table_for({1, 1e15, 20, 100});
  ASSERT_TRUE(small.has_value() && large.has_value());
  ASSERT_LT(small->size(), large->size());
  for (Stride stride : kWideStrides) {
    for (const auto& [outer, inner] : {std::pair{&*small, &*large}, std::pair{&*large, &*small}}) {
      constexpr int kRuns = 3 * kProgressInterval + 5;
      const auto alone = [stride](const CountingTable& table, std::uint64_t seed) {
        SpinGenerator parent(seed);
        SplitSpinGenerator wheel(parent);
        return count_interleaved(table, wheel, kRuns, {}, stride);
      };
      std::vector<int> inner_counts;
      SpinGenerator parent(1);
      SplitSpinGenerator wheel(parent);
      const int count = count_interleaved(
          *outer, wheel, kRuns,
          [&](int) {
            SpinGenerator inner_parent(2);
            SplitSpinGenerator inner_wheel(inner_parent);
            inner_counts.push_back(count_interleaved(*inner, inner_wheel, kRuns, {}, stride));
          },
          stride);
      EXPECT_EQ(count, alone(*outer, 1)) << stride_name(stride);
      ASSERT_FALSE(inner_counts.empty());
      for (int inner_count : inner_counts) {
        EXPECT_EQ(inner_count, alone(*inner, 2)) << stride_name(stride);
      }
    }
  }
}

}  // namespace
}  // namespace quintara
