#include "simulation/tables/counting_table.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "simulation/play/fast_simulator.hpp"
#include "simulation/play/plan_moves.hpp"
#include "simulation/tables/state_table.hpp"
#include "simulation/wheel/spin_generator.hpp"

namespace quintara {
namespace {

struct Tables {
  std::optional<StateTable> state;
  std::optional<CountingTable> counting;
};

// Both tables of `parameters`, on the cents tables where they hold.
Tables tables_for(const RunParameters& parameters) {
  if (const auto fast = FastSimulator::prepare(parameters)) {
    return {StateTable::build(*fast), CountingTable::build(*fast)};
  }
  return {StateTable::build_literal(parameters), CountingTable::build_literal(parameters)};
}

constexpr RunParameters kTables[] = {
    {1, 100, 20, 100},    // the usual table
    {0.1, 100, 20, 100},  // small stakes, the goal out of reach: most states alike
    {0.1, 100, 2, 100},   // small stakes, the goal in reach
    {5, 100, 20, 100},    // large stakes
    {0.25, 10, 1, 5},     // a small table
    {1, 100, 0, 100},     // every run reaches the goal on its first result
    {1, 100, 10, 4},      // most runs stopped short
    {1, 100, 1, 1},       // two endings: the goal on a win, one short of it on a loss
    {1, 1e13, 20, 100},   // literal tables beyond exact cents
    {1, 1e15, 20, 100},   // balances drifting apart by fractions of a cent
};

// On any results, a run on the counting rows ends at the spins that it ends on the state
// table, reaching the goal as it does there.
TEST(CountingTable, EndsEveryRunWhereTheStateTableEndsIt) {
  for (const RunParameters& parameters : kTables) {
    const Tables tables = tables_for(parameters);
    ASSERT_TRUE(tables.state.has_value() && tables.counting.has_value());
    const StateTable& state = *tables.state;
    const CountingTable& counting = *tables.counting;
    SpinGenerator spins(11);
    StateTable::Index row = state.start();
    CountingTable::Entry entry = CountingTable::start_entry();
    int ended = 0;
    int reached = 0;
    for (int spin = 0; spin < 200000; ++spin) {
      const std::uint8_t colour = kColourIndex[static_cast<std::size_t>(spins.spin())];
      row = StateTable::row_of(state.rows()[row].next[colour]);
      entry = counting.rows()[StateTable::row_of(entry)].next[colour];
      ASSERT_EQ((entry & StateTable::kEndsRun) != 0, state.ended(row))
          << parameters.base_unit << ", " << parameters.initial_balance << ": spin " << spin;
      ASSERT_EQ((entry & StateTable::kReachesGoal) != 0, state.reached_goal(row))
          << parameters.base_unit << ", " << parameters.initial_balance << ": spin " << spin;
      ended += state.ended(row) ? 1 : 0;
      reached += state.reached_goal(row) ? 1 : 0;
    }
    EXPECT_GT(ended, 1000) << parameters.base_unit << ", " << parameters.goal;
    EXPECT_EQ(reached > 0, state.goal_end() > 0) << parameters.base_unit << ", " << parameters.goal;
  }
}

// The plan position of each going-on row of `table`, found by following the plan's moves
// from the start; kPlanPositions for the other rows.
std::vector<std::size_t> positions_of(const StateTable& table) {
  std::vector<std::size_t> positions(table.size(), kPlanPositions);
  std::vector<StateTable::Index> found;
  for (Colour colour : {Colour::red, Colour::black}) {
    const StateTable::Index row =
        StateTable::row_of(table.rows()[table.start()].next[static_cast<std::size_t>(colour)]);
    if (!table.ended(row)) {
      positions[row] = FastSimulator::start_position(colour);
      found.push_back(row);
    }
  }
  while (!found.empty()) {
    const StateTable::Index row = found.back();
    found.pop_back();
    for (std::size_t colour = 0; colour < 3; ++colour) {
      const StateTable::Index next = StateTable::row_of(table.rows()[row].next[colour]);
      if (!table.ended(next) && positions[next] == kPlanPositions) {
        positions[next] = kPlanMoves[positions[row]][colour].next;
        found.push_back(next);
      }
    }
  }
  return positions;
}

// The classes of the state table's going-on rows of one position that end alike, found
// the long way: rows start in one class by kind (ended at the goal, ended short, not
// started, going on at a position) and are split by the classes their results lead to
// until no split is left.
std::size_t classes_by_position(const StateTable& table) {
  const std::vector<std::size_t> positions = positions_of(table);
  std::vector<std::size_t> kind(table.size());
  for (StateTable::Index row = 0; row < table.size(); ++row) {
    kind[row] = table.reached_goal(row) ? 0
                : table.ended(row)      ? 1
                : row == table.start()  ? 2
                                        : 3 + positions[row];
  }
  std::size_t classes = std::set<std::size_t>(kind.begin(), kind.end()).size();
  for (;;) {
    std::map<std::array<std::size_t, 4>, std::size_t> split;
    std::vector<std::size_t> next(table.size());
    for (StateTable::Index row = 0; row < table.size(); ++row) {
      std::array<std::size_t, 4> leads{kind[row], 0, 0, 0};
      if (!table.ended(row)) {
        for (std::size_t colour = 0; colour < 3; ++colour) {
          leads[colour + 1] = kind[StateTable::row_of(table.rows()[row].next[colour])];
        }
      }
      next[row] = split.emplace(leads, split.size()).first->second;
    }
    kind = next;
    if (split.size() == classes) {
      break;
    }
    classes = split.size();
  }
  std::set<std::size_t> going_on;
  for (StateTable::Index row = 0; row < table.size(); ++row) {
    if (!table.ended(row) && row != table.start()) {
      going_on.insert(kind[row]);
    }
  }
  return going_on.size();
}

// One counting row for the not-started run and one for each class of alike states of a
// position: no two states that a count could tell apart share one, and no two of one
// position that it could not are apart.
TEST(CountingTable, HasOneRowForEachClassOfAlikeStatesOfAPosition) {
  for (const RunParameters& parameters : kTables) {
    const Tables tables = tables_for(parameters);
    ASSERT_TRUE(tables.state.has_value() && tables.counting.has_value());
    EXPECT_EQ(tables.counting->size(), 1 + classes_by_position(*tables.state))
        << parameters.base_unit << ", " << parameters.initial_balance;
  }
  for (const RunParameters& parameters : kTables) {
    const Tables tables = tables_for(parameters);
    EXPECT_EQ(tables.counting->goal_in_reach(), tables.state->goal_end() > 0);
    EXPECT_EQ(tables.counting->goal_certain(),
              tables.state->goal_end() == tables.state->ended_end());
  }
  const Tables drifting = tables_for({1, 1e15, 20, 100});
  EXPECT_LT(3 * drifting.counting->size(), drifting.state->size());
  EXPECT_FALSE(CountingTable::build(*FastSimulator::prepare({1, 100, 20, 100}), 100));
  EXPECT_FALSE(CountingTable::build_literal({1, 1e15, 20, 100}, 1000));
}

}  // namespace
}  // namespace quintara
