// The exact odds over a grid of base units and goals, for one balance, loss limit and table.
#pragma once

#include <cstddef>
#include <vector>

#include "odds/table_rules.hpp"

namespace quintara {

// One (base unit, goal) pair of the grid. A cell whose unit the base-unit search would
// not consider (above the goal, the balance or the loss limit) carries no figures.
struct MapCell {
  bool eligible = false;
  double success_probability = 0.0;
  double expected_final_balance = 0.0;
};

// The cells unit by unit: `units[i]` with `goals[j]` is cell i * goals.size() + j.
std::vector<MapCell> exact_odds_map(const std::vector<double>& units,
                                    const std::vector<double>& goals, double initial_balance,
                                    double max_loss, const TableRules& table = {});

}  // namespace quintara
