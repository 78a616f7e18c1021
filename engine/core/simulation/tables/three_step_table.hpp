// The counting rows for three results at a time, on small tables.
//
// Taking three results per load cuts a walker's chain of loads to a third, at the price
// of rows of 27 entries: nine times the table's size and its build, which only small
// tables repay. Each row holds, for every three result colours, the entry that the
// first, the second and then the third lead to from that row of the counting rows,
// counting what all three landings count.
#pragma once

#include <cstddef>
#include <vector>

#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/wide_rows.hpp"

namespace quintara {

// The three-result rows of one counting table, row for row: by the colour indices a, b, c of
// the three results as 9 * a + 3 * b + c.
class ThreeStepTable : public WideRows<27> {
 public:
  // Three results per load pay, build included, on every counting table measured: against
  // two per load they save about 7 % of a count on up to 128 rows, 4 to 6 % at 194 to 295,
  // 2 to 3 % at 328 and 1 % at 385, the most seen (at 1e15); on 412 and 425 rows (state
  // tables, walked before their alike states were merged) they saved nothing, and on 1,313
  // they cost 6 % more. The estimate's benchmark times the three ways.
  static constexpr std::size_t kMaxRows = 400;

  // Whether `table` is small enough for its three-result rows to pay.
  static bool pays_for(const CountingTable& table) noexcept { return table.size() <= kMaxRows; }

  // The memory of a table's rows, and of the entries of their last two steps and their
  // last step, as this table's entries, that they are built from. Reused by the next
  // table built in it, so a caller that keeps it between tables pays for the first
  // touches of its pages once.
  struct Storage {
    std::vector<Row> rows;
    std::vector<WideRows<9>::Row> twos;
    std::vector<CountingTable::Row> lasts;
  };

  // Builds the rows of `table` into `storage`, which holds them for as long as this
  // table is used.
  ThreeStepTable(const CountingTable& table, Storage& storage);

 private:
  // Fills `storage` and gives its rows, which the rows' base holds from then on.
  static const Row* build(const CountingTable& table, Storage& storage);
};

}  // namespace quintara
