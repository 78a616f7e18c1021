/*
 * Checks the table that takes two results per lookup against two single steps through the counting
 * rows it is built from. Both tables number their rows alike, so each row is compared with its own
 * counterpart, for the landing as well as for the counts. Each set of parameters must also contain
 * a run that ends on the first of the two results.
 */
#include "simulation/tables/two_step_table.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/state_table.hpp"
#include "walked_tables.hpp"

namespace quintara {
namespace {

using testing::kWalkedTables;
using testing::table_for;

// Each entry is where the two results lead, one after the other, and counts what both
// landings count, a run that ends on the first result included.
TEST(TwoStepTable, TakesTwoStepsOfTheCountingRowsAndCountsBothLandings) {
  for (const RunParameters& parameters : kWalkedTables) {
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
          // The second step starts from the row the first landing names, even when that landing
          // ended a run.
          const StateTable::Entry after = table->rows()[StateTable::row_of(between)].next[second];
          // Nine entries per row, the first result choosing the group of three: colours 2 and 1
          // give 2 * 3 + 1 = 7.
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

}  // namespace
}  // namespace quintara
