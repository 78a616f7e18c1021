// The state table: every way a run of one parameter set can stand, and where each result
// takes it.
//
// The estimate walks the counting rows made from the same states (counting_table.hpp).
// This table keeps every balance, so a run played on it replays the literal simulator,
// final balance and all: it is what the counting rows are checked against.
//
// In integer cents a run is a walk over finitely many states, its plan position and its
// balance. Every reachable pair at which the run goes on becomes one row holding the row
// that a zero, a red and a black result lead to; a run that ends lands on an ended row,
// which records its final balance and whether it reached the goal; one more row stands
// for a run that has not started yet, and zeros keep it there. An ended row leads on
// exactly as that not-started row does, so a walker that keeps stepping past an ended row
// plays the next run. One spin is then one load, `row = next[row][colour]`, with no
// arithmetic on the way: the loop test, the stakes, the wins and the plan's end are all
// decided when the table is built.
//
// Beyond exact cents the same walk holds in the literal double arithmetic: a state is a
// plan position and the exact double balance the literal run holds there, collected
// diagonal by diagonal as the cents states are.
//
// Rows are numbered so that an index tells its kind with one compare: the ended rows that
// reached the goal come first, then the other ended rows, then the not-started row, then
// the rows of runs that go on. Each entry also carries what landing on its row counts, so
// a walker tallies its runs by adding up the entries it passes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "plan/plan.hpp"
#include "plan/run_parameters.hpp"
#include "simulation/play/fast_simulator.hpp"
#include "simulation/play/simulator.hpp"

namespace quintara {

namespace state_table {
template <class Arithmetic>
struct Collected;
}  // namespace state_table

// The colour of each wheel result as an index: 0 for zero, 1 for red, 2 for black.
inline constexpr std::array<std::uint8_t, 37> kColourIndex = [] {
  std::array<std::uint8_t, 37> colours{};
  for (std::size_t result = 0; result < colours.size(); ++result) {
    colours[result] = static_cast<std::uint8_t>(kColourOfResult[result]);
  }
  return colours;
}();

// The rows of one parameter set, built from its cents tables or its literal arithmetic.
class StateTable {
 public:
  using Index = std::uint32_t;

  // One step. The low half is the byte offset of the next row in the table, the high half
  // what landing there counts in two 16-bit fields: 1 when that row ends a run, plus
  // 65536 when it reached the goal. A walker finds the next row with no arithmetic on the offset,
  // and adds up the entries it passes to count its runs in the high half.
  using Entry = std::uint64_t;
  static constexpr Entry kEndsRun = Entry{1} << 32;
  static constexpr Entry kReachesGoal = Entry{1} << 48;

  // The entries for each result colour, by colour index.
  struct Row {
    std::array<Entry, 3> next{};
  };

  static constexpr std::uint32_t offset_of(Entry entry) noexcept {
    return static_cast<std::uint32_t>(entry);
  }
  static constexpr Index row_of(Entry entry) noexcept {
    return offset_of(entry) / static_cast<Index>(sizeof(Row));
  }

  // Larger tables stop paying for themselves within one estimate, and no longer fit the
  // fastest caches; the estimate then walks the cents tables, or plays literal runs,
  // instead. (The parameter sets tried so far need at most about 2,400 rows.)
  static constexpr std::size_t kMaxRows = 16384;

  // The table for `rules`, or nothing when it would need more than `max_rows` rows (at
  // most kMaxRows).
  static std::optional<StateTable> build(const FastSimulator& rules,
                                         std::size_t max_rows = kMaxRows);

  // The table of the literal runs of `parameters`, for any amounts: the same answers and
  // final balances as LiteralSimulator, draw for draw, or nothing beyond `max_rows` (or
  // where an ignored zero would move a balance, which rounding never has been seen to).
  static std::optional<StateTable> build_literal(const RunParameters& parameters,
                                                 std::size_t max_rows = kMaxRows);

  const Row* rows() const noexcept { return rows_.data(); }
  std::size_t size() const noexcept { return rows_.size(); }

  // The row of a run that has not drawn its first non-zero result, and an entry that
  // leads there and counts nothing.
  Index start() const noexcept { return ended_end_; }
  Entry start_entry() const noexcept { return Entry{start()} * sizeof(Row); }
  // Indices below these are ended rows that reached the goal, and ended rows.
  Index goal_end() const noexcept { return goal_end_; }
  Index ended_end() const noexcept { return ended_end_; }

  bool ended(Index row) const noexcept { return row < ended_end_; }
  bool reached_goal(Index row) const noexcept { return row < goal_end_; }
  // The balance of a row: the final one for an ended row.
  double balance(Index row) const noexcept { return balances_[row]; }

  // Plays one run from its first draw, as the literal simulator does.
  template <class Spins>
  RunOutcome run(Spins& spins) const {
    Index row = start();
    do {
      row = row_of(rows_[row].next[kColourIndex[static_cast<std::size_t>(spins.spin())]]);
    } while (!ended(row));
    return {reached_goal(row), balances_[row]};
  }

 private:
  // The builders number the states they collect into the rows directly.
  template <class Arithmetic>
  friend struct state_table::Collected;

  StateTable() = default;

  std::vector<Row> rows_;
  std::vector<double> balances_;
  Index goal_end_ = 0;
  Index ended_end_ = 0;
};

}  // namespace quintara
