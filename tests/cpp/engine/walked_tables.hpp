// Counting rows of several shapes, shared by the checks of the walks that take more than
// one result per load.
#pragma once

#include <optional>

#include "plan/run_parameters.hpp"
#include "simulation/play/fast_simulator.hpp"
#include "simulation/tables/counting_table.hpp"

namespace quintara::testing {

// The counting rows of `parameters`, on the cents tables where they hold.
inline std::optional<CountingTable> table_for(const RunParameters& parameters) {
  const auto fast = FastSimulator::prepare(parameters);
  return fast ? CountingTable::build(*fast) : CountingTable::build_literal(parameters);
}

inline constexpr RunParameters kWalkedTables[] = {
    {1, 100, 20, 100},   // the usual table
    {0.25, 10, 1, 5},    // a small one
    {20, 100, 20, 100},  // the smallest of the base-unit search's
    {1, 100, 0, 100},    // every run reaches the goal on its first result: no walk
    {1, 100, 1, 1},      // runs of a stake or so, at the goal or not: many endings a load
    {1, 1e13, 20, 100},  // a literal table beyond exact cents
    {1, 1e15, 20, 100},  // one whose many states merge into few counting rows
};

}  // namespace quintara::testing
