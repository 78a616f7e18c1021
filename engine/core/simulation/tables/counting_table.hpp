// The rows that a count of runs walks: the state table with its going-on rows merged into
// classes whose runs end alike.
//
// A count asks of a run only when it ends and whether it reached the goal, never its
// balance. Two going-on states of one plan position are alike when each result leads
// both to states that are alike, or ends both runs with the goal reached or both without
// it; every result sequence then ends their runs at the same spins, with the same
// outcome, and a count cannot tell them apart. Ended rows lead on as the not-started row
// does, so there are none here: an entry that ends a run leads to the not-started row and
// carries what the ending counts.
//
// Beyond exact cents the literal balances drift apart by fractions of a cent, into many
// states that are alike: (1, 1e15, 20, 100) has 1,313 rows and 385 counting rows, which
// a count walks as fast as the 328 of (1, 100, 20, 100).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "plan/run_parameters.hpp"
#include "simulation/play/fast_simulator.hpp"
#include "simulation/tables/state_table.hpp"

namespace quintara {

namespace state_table {
template <class Arithmetic>
class Builder;
}  // namespace state_table

// The counting rows of one parameter set: the not-started row first, then one row for
// each class of alike states.
class CountingTable {
 public:
  using Entry = StateTable::Entry;
  using Row = StateTable::Row;

  // The counting rows of the states that StateTable::build and build_literal collect for
  // the same arguments, or nothing where they collect none. Ended states take no rows
  // here, so these rows may fit `max_rows` where the state table does not.
  static std::optional<CountingTable> build(const FastSimulator& rules,
                                            std::size_t max_rows = StateTable::kMaxRows);
  static std::optional<CountingTable> build_literal(const RunParameters& parameters,
                                                    std::size_t max_rows = StateTable::kMaxRows);

  const Row* rows() const noexcept { return rows_.data(); }
  std::size_t size() const noexcept { return rows_.size(); }

  // The not-started row is row 0, and an entry that leads there counting nothing is 0.
  static constexpr Entry start_entry() noexcept { return 0; }

  // Whether some run can end at the goal, and whether every run ends there: where either
  // is known, so is a count.
  bool goal_in_reach() const noexcept { return goal_in_reach_; }
  bool goal_certain() const noexcept { return goal_certain_; }

 private:
  template <class Arithmetic>
  friend class state_table::Builder;

  CountingTable() = default;

  std::vector<Row> rows_;
  bool goal_in_reach_ = false;
  bool goal_certain_ = false;
};

}  // namespace quintara
