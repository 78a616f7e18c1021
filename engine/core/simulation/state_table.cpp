/*
 * Turns one parameter set's rules into a table of rows that a run walks by following entries, with
 * all money in whole cents. `build` lets the diagonal builder collect the reachable states through
 * `CentsArithmetic`, then `number` lays them out: ended rows first, the not-started row next,
 * going-on rows last. Only then can targets become entries, since a row's place depends on how
 * many balances ended.
 */
#include "simulation/state_table.hpp"

#include <algorithm>

#include "simulation/state_table_builder.hpp"

namespace quintara {

namespace {

// The cents tables' money: whole cents, each result's change in cents, and a move key
// that is that change.
class CentsArithmetic {
 public:
  using Balance = std::int64_t;

  // Keeps a reference, so the simulator must outlive this object.
  explicit CentsArithmetic(const FastSimulator& rules) noexcept : rules_(rules) {}

  Balance opening() const noexcept { return rules_.opening_cents(); }
  bool goes_on(std::uint8_t position, Balance cents) const noexcept {
    return rules_.goes_on(position, cents);
  }
  bool reached_goal(Balance cents) const noexcept { return rules_.reached_goal(cents); }
  std::uint8_t next(std::uint8_t position, Colour colour) const noexcept {
    return rules_.step(position, colour).next;
  }
  // Equal changes shift every balance alike, which lets the builder treat two results as one
  // sorted stream.
  std::int64_t move(std::uint8_t position, Colour colour) const noexcept {
    return rules_.step(position, colour).change;
  }
  Balance after(std::uint8_t position, Colour colour, Balance cents) const noexcept {
    return cents + rules_.step(position, colour).change;
  }
  static std::uint64_t bits(Balance cents) noexcept { return static_cast<std::uint64_t>(cents); }
  static double value(Balance cents) noexcept { return static_cast<double>(cents) / 100.0; }

 private:
  const FastSimulator& rules_;
};

}  // namespace

std::optional<StateTable> StateTable::build(const FastSimulator& rules, std::size_t max_rows) {
  max_rows = std::min(max_rows, kMaxRows);
  const CentsArithmetic cents(rules);
  // The builder holds `cents` by reference, so it is a named local that lives as long.
  state_table::Builder<CentsArithmetic> builder(cents, max_rows);
  if (!builder.collect()) {
    return std::nullopt;
  }
  return number(state_table::collected(builder, cents), max_rows);
}

std::optional<StateTable> StateTable::number(const Collected& collected, std::size_t max_rows) {
  const std::size_t ended = collected.ended_balances.size();
  const std::size_t first_going_on = ended + 1;
  // Collecting limits the going-on states alone; here the ended rows and the not-started row count
  // too.
  if (first_going_on + collected.going_on.size() > std::min(max_rows, kMaxRows)) {
    return std::nullopt;
  }

  // The ended rows that reach the goal come first, each kind in the order first seen.
  const auto reaching = static_cast<std::size_t>(
      std::count(collected.ended_reached_goal.begin(), collected.ended_reached_goal.end(), true));
  std::vector<Index> ended_rows(ended);
  std::size_t next_reaching = 0;
  std::size_t next_other = reaching;
  // With goal flags {false, true, false}, `reaching` is 1 and the rows become {1, 0, 2}; the
  // not-started row is 3 and going-on rows begin at 4.
  for (std::size_t k = 0; k < ended; ++k) {
    ended_rows[k] =
        static_cast<Index>(collected.ended_reached_goal[k] ? next_reaching++ : next_other++);
  }

  StateTable table;
  table.goal_end_ = static_cast<Index>(reaching);
  table.ended_end_ = static_cast<Index>(ended);
  table.rows_.resize(first_going_on + collected.going_on.size());
  table.balances_.resize(table.rows_.size());

  // An entry is the row's byte offset plus its ending flags. Target -1 is ended balance 0, -2 is
  // balance 1.
  const auto target_entry = [&](Target target) {
    if (target >= 0) {
      return Entry{first_going_on + static_cast<std::size_t>(target)} * sizeof(Row);
    }
    const Index row = ended_rows[static_cast<std::size_t>(-1 - target)];
    return Entry{row} * sizeof(Row) + (row < reaching ? kEndsRun + kReachesGoal : kEndsRun);
  };

  const Row start_row{
      {table.start_entry(), target_entry(collected.start[1]), target_entry(collected.start[2])}};
  // Ended rows lead on as the not-started row does, so the next colour opens a fresh run, while
  // each keeps its own final balance.
  for (std::size_t k = 0; k < ended; ++k) {
    table.rows_[ended_rows[k]] = start_row;
    table.balances_[ended_rows[k]] = collected.ended_balances[k];
  }
  table.rows_[table.start()] = start_row;
  table.balances_[table.start()] = collected.opening;
  for (std::size_t i = 0; i < collected.going_on.size(); ++i) {
    Row& row = table.rows_[first_going_on + i];
    for (std::size_t colour = 0; colour < 3; ++colour) {
      row.next[colour] = target_entry(collected.going_on[i][colour]);
    }
    table.balances_[first_going_on + i] = collected.going_on_balances[i];
  }
  return table;
}

}  // namespace quintara
