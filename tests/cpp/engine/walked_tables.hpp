// State tables of several shapes, shared by the checks of the walks that take more than
// one result per load.
#pragma once

#include <optional>

#include "plan/run_parameters.hpp"
#include "simulation/fast_simulator.hpp"
#include "simulation/state_table.hpp"

namespace quintara::testing {

// The state table of `parameters`, on the cents tables where they hold.
inline std::optional<StateTable> table_for(const RunParameters& parameters) {
  const auto fast = FastSimulator::prepare(parameters);
  return fast ? StateTable::build(*fast) : StateTable::build_literal(parameters);
}

inline constexpr RunParameters kWalkedTables[] = {
    {1, 100, 20, 100},   // the usual table
    {0.25, 10, 1, 5},    // a small one
    {20, 100, 20, 100},  // the smallest of the base-unit search's
    {1, 100, 0, 100},    // every run reaches the goal on its first result
    {1, 1e13, 20, 100},  // a literal table beyond exact cents
    {1, 1e15, 20, 100},  // one with more rows than two-result rows pay for
};

}  // namespace quintara::testing
