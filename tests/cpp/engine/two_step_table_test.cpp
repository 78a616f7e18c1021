#include "simulation/two_step_table.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "simulation/counting_table.hpp"
#include "simulation/fast_simulator.hpp"
#include "simulation/interleaved_runs.hpp"
#include "simulation/split_spin_generator.hpp"
#include "simulation/state_table.hpp"

namespace quintara {
namespace {

// The counting rows of `parameters`, on the cents tables where they hold.
std::optional<CountingTable> table_for(const RunParameters& parameters) {
  const auto fast = FastSimulator::prepare(parameters);
  return fast ? CountingTable::build(*fast) : CountingTable::build_literal(parameters);
}

constexpr RunParameters kTables[] = {
    {1, 100, 20, 100},   // the usual table
    {0.25, 10, 1, 5},    // a small one
    {1, 100, 0, 100},    // every run reaches the goal on its first result
    {1, 1e13, 20, 100},  // a literal table beyond exact cents
    {1, 1e15, 20, 100},  // one whose many states merge into few counting rows
};

// Each entry is where the two results lead, one after the other, and counts what both
// landings count, a run that ends on the first result included.
TEST(TwoStepTable, TakesTwoStepsOfTheCountingRowsAndCountsBothLandings) {
  for (const RunParameters& parameters : kTables) {
    const auto table = table_for(parameters);
    ASSERT_TRUE(table.has_value());
    TwoStepTable::Storage storage;
    const TwoStepTable two_steps(*table, storage);
    ASSERT_EQ(two_steps.size(), table->size());
    const auto counts = [](StateTable::Entry entry) { return entry >> 32; };
    int ending_on_the_first = 0;
    for (std::size_t row = 0; row < table->size(); ++row) {
      for (std::size_t first = 0; first < 3; ++first) {
        const StateTable::Entry between = table->rows()[row].next[first];
        for (std::size_t second = 0; second < 3; ++second) {
          const StateTable::Entry after = table->rows()[StateTable::row_of(between)].next[second];
          const StateTable::Entry entry = two_steps.rows()[row].next[first * 3 + second];
          ASSERT_EQ(TwoStepTable::to_one_step(entry), StateTable::offset_of(after))
              << "row " << row << ", colours " << first << " " << second;
          EXPECT_EQ(counts(entry), counts(between) + counts(after));
          ending_on_the_first += (between & StateTable::kEndsRun) != 0 ? 1 : 0;
        }
      }
    }
    EXPECT_GT(ending_on_the_first, 0) << "no pair whose first result ends a run";
    EXPECT_EQ(TwoStepTable::from_one_step(CountingTable::start_entry()), 0u);
  }
}

// Two results per load count the very runs that one per load counts, from the very
// results: any count of runs, whether the walk's stretches have an odd or even number
// of steps, and the wheels are left at the same draw.
TEST(TwoStepTable, CountsTheSameRunsAsOneStepAtATime) {
  for (const RunParameters& parameters : kTables) {
    const auto table = table_for(parameters);
    ASSERT_TRUE(table.has_value());
    for (int runs :
         {1, 7, 8, 9, 16, 17, 23, 255, 256, 257, 1001, 10000, 3 * kProgressInterval + 5}) {
      SpinGenerator first_parent(static_cast<std::uint64_t>(runs));
      SpinGenerator second_parent(static_cast<std::uint64_t>(runs));
      SplitSpinGenerator wide(first_parent);
      SplitSpinGenerator narrow(second_parent);
      EXPECT_EQ(count_interleaved(*table, wide, runs, {}, Stride::widest),
                count_interleaved(*table, narrow, runs, {}, Stride::one))
          << runs << " runs";
      std::array<std::uint8_t, 32> wide_next;
      std::array<std::uint8_t, 32> narrow_next;
      wide.fill(wide_next.data(), wide_next.size());
      narrow.fill(narrow_next.data(), narrow_next.size());
      EXPECT_EQ(wide_next, narrow_next) << runs << " runs";
    }
  }
}

// A count may run within another's progress report, on the same thread, as a host's
// report may start one: each keeps its own pairs' rows, and both count what they count
// alone, whichever of them has the larger table.
TEST(TwoStepTable, KeepsItsRowsWhenAnotherCountRunsWithinItsReport) {
  const auto small = table_for({0.25, 10, 1, 5});
  const auto large = table_for({1, 1e15, 20, 100});
  ASSERT_TRUE(small.has_value() && large.has_value());
  ASSERT_LT(small->size(), large->size());
  for (const auto& [outer, inner] : {std::pair{&*small, &*large}, std::pair{&*large, &*small}}) {
    constexpr int kRuns = 3 * kProgressInterval + 5;
    const auto alone = [](const CountingTable& table, std::uint64_t seed) {
      SpinGenerator parent(seed);
      SplitSpinGenerator wheel(parent);
      return count_interleaved(table, wheel, kRuns);
    };
    std::vector<int> inner_counts;
    SpinGenerator parent(1);
    SplitSpinGenerator wheel(parent);
    const int count = count_interleaved(*outer, wheel, kRuns, [&](int) {
      SpinGenerator inner_parent(2);
      SplitSpinGenerator inner_wheel(inner_parent);
      inner_counts.push_back(count_interleaved(*inner, inner_wheel, kRuns));
    });
    EXPECT_EQ(count, alone(*outer, 1));
    ASSERT_FALSE(inner_counts.empty());
    for (int inner_count : inner_counts) {
      EXPECT_EQ(inner_count, alone(*inner, 2));
    }
  }
}

}  // namespace
}  // namespace quintara
