// The state table's rows for three results at a time, on small tables.
//
// Taking three results per load cuts a walker's chain of loads to a third, at the price
// of rows of 27 entries: nine times the table's size and its build, which only small
// tables repay. Each row holds, for every three result colours, the entry that the
// first, the second and then the third lead to from that row in the state table, counting
// what all three landings count.
#pragma once

#include <cstddef>
#include <vector>

#include "simulation/state_table.hpp"
#include "simulation/wide_rows.hpp"

namespace quintara {

// The three-result rows of one state table, row for row: by the colour indices a, b, c of
// the three results as 9 * a + 3 * b + c.
class ThreeStepTable : public WideRows<27> {
 public:
  // Three results per load pay, build included, up to about this many rows: against two
  // per load they save some 6 % of a count on tables of up to 156 rows, 2 to 3 % at 276
  // and 303, 1 % at 361, nothing at 412 and 425, and cost more beyond (the estimate's
  // benchmark times the three ways at these sizes).
  static constexpr std::size_t kMaxRows = 400;

  // Whether `table` is small enough for its three-result rows to pay.
  static bool pays_for(const StateTable& table) noexcept { return table.size() <= kMaxRows; }

  // The memory of a table's rows, and of the entries of their last two steps and their
  // last step, as this table's entries, that they are built from. Reused by the next
  // table built in it, so a caller that keeps it between tables pays for the first
  // touches of its pages once.
  struct Storage {
    std::vector<Row> rows;
    std::vector<WideRows<9>::Row> twos;
    std::vector<StateTable::Row> lasts;
  };

  // Builds the rows of `table` into `storage`, which holds them for as long as this
  // table is used.
  ThreeStepTable(const StateTable& table, Storage& storage);

 private:
  // Fills `storage` and gives its rows, which the rows' base holds from then on.
  static const Row* build(const StateTable& table, Storage& storage);
};

}  // namespace quintara
