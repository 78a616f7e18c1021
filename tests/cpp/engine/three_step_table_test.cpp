/*
 * Checks the table that takes three results per lookup against the one-step counting rows it is
 * built from. For each set of parameters the test takes three single steps from every row and
 * compares the landing and the summed counts with the one wide entry. It also requires that runs
 * ending on the first or second result occur, so those entries are exercised.
 */
#include "simulation/tables/three_step_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/state_table.hpp"
#include "walked_tables.hpp"

namespace quintara {
namespace {

using testing::kWalkedTables;
using testing::table_for;

// Each entry is where the three results lead, one after another, and counts what every
// landing counts, runs that end on an earlier result included: three in one entry where
// every run ends on its first result.
TEST(ThreeStepTable, TakesThreeStepsOfTheCountingRowsAndCountsEveryLanding) {
  // The counts sit in the upper 32 bits, so the shift drops the row offset and sums of landings
  // compare as one number.
  const auto counts = [](StateTable::Entry entry) { return entry >> 32; };
  StateTable::Entry most_endings = 0;
  for (const RunParameters& parameters : kWalkedTables) {
    const auto table = table_for(parameters);
    ASSERT_TRUE(table.has_value());
    ThreeStepTable::Storage storage;
    const ThreeStepTable three_steps(*table, storage);
    ASSERT_EQ(three_steps.size(), table->size());
    const auto step = [&](StateTable::Entry entry, std::size_t colour) {
      return table->rows()[StateTable::row_of(entry)].next[colour];
    };
    std::array<int, 2> ending_early{};
    for (std::size_t row = 0; row < table->size(); ++row) {
      // An entry holds its row as a byte offset. This one carries no counts, so only the three
      // landings add any.
      const StateTable::Entry from = StateTable::Entry{row} * sizeof(CountingTable::Row);
      const ThreeStepTable::Row& wide = three_steps.rows()[row];
      for (std::size_t a = 0; a < 3; ++a) {
        const StateTable::Entry first = step(from, a);
        for (std::size_t b = 0; b < 3; ++b) {
          const StateTable::Entry second = step(first, b);
          for (std::size_t c = 0; c < 3; ++c) {
            const StateTable::Entry third = step(second, c);
            // The colours are the base-3 digits of the index, first result highest: 1, 2, 0 gives
            // 9 + 6 + 0 = 15.
            const StateTable::Entry three = wide.next[9 * a + 3 * b + c];
            ASSERT_EQ(ThreeStepTable::to_one_step(three), StateTable::offset_of(third))
                << "row " << row << ", colours " << a << " " << b << " " << c;
            EXPECT_EQ(counts(three), counts(first) + counts(second) + counts(third));
            most_endings = std::max(most_endings, counts(three) & 0xFF);
          }
          // Each early ending is added once per second colour; only a total above zero matters.
          ending_early[0] += (first & StateTable::kEndsRun) != 0 ? 1 : 0;
          ending_early[1] += (second & StateTable::kEndsRun) != 0 ? 1 : 0;
        }
      }
    }
    EXPECT_GT(ending_early[0], 0) << "no entry whose first result ends a run";
    EXPECT_GT(ending_early[1], 0) << "no entry whose second result ends a run";
    EXPECT_EQ(ThreeStepTable::from_one_step(CountingTable::start_entry()), 0u);
  }
  EXPECT_EQ(most_endings, 3u);
}

}  // namespace
}  // namespace quintara
