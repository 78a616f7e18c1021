// The counting rows for two results at a time.
//
// A walker that takes one result per load waits for each load before the next; taking
// two per load halves that chain. Each row here holds, for every pair of result colours,
// the entry that the first and then the second result lead to from that row of the
// counting rows, counting what both landings count: a run that ends on the first result
// is followed by the next, since an ending leads to the not-started row.
#pragma once

#include <cstddef>
#include <vector>

#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/wide_rows.hpp"

namespace quintara {

// The two-result rows of one counting table, row for row: by the first result's colour
// index times three plus the second's.
class TwoStepTable : public WideRows<9> {
 public:
  // Nine entries a row triple the rows' size and their build. Two results per load were
  // measured to pay, build included, on 1,313 rows (the state table of (1, 1e15, 20, 100),
  // walked before its alike states were merged), well beyond the fastest cache; far
  // larger tables would not.
  static constexpr std::size_t kMaxRows = 1536;

  // Whether `table` is small enough for its two-result rows to pay.
  static bool pays_for(const CountingTable& table) noexcept { return table.size() <= kMaxRows; }

  // The memory of a table's rows, and of the counting rows' entries as this table's,
  // the second step of every pair. Reused by the next table built in it, so a caller
  // that keeps it between tables pays for the first touches of its pages once.
  struct Storage {
    std::vector<Row> rows;
    std::vector<CountingTable::Row> seconds;
  };

  // Builds the rows of `table` into `storage`, which holds them for as long as this
  // table is used.
  TwoStepTable(const CountingTable& table, Storage& storage);

 private:
  // Fills `storage` and gives its rows, which the rows' base holds from then on.
  static const Row* build(const CountingTable& table, Storage& storage);
};

}  // namespace quintara
