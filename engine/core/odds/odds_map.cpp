/*
 * Fills a grid of base units against goals, running the exact odds only for pairs that pass the
 * eligibility test.
 */
#include "odds/odds_map.hpp"

#include "odds/exact_odds.hpp"
#include "simulation/runs/base_unit_search.hpp"

namespace quintara {

std::vector<MapCell> exact_odds_map(const std::vector<double>& units,
                                    const std::vector<double>& goals, double initial_balance,
                                    double max_loss, const TableRules& table) {
  std::vector<MapCell> cells;
  cells.reserve(units.size() * goals.size());
  // Units must stay the outer loop: with three goals, `units[1]` and `goals[2]` land in cell 5.
  for (double unit : units) {
    for (double goal : goals) {
      MapCell& cell = cells.emplace_back();
      cell.eligible = is_eligible(unit, initial_balance, goal, max_loss);
      // An ineligible cell is still appended, keeping its zeros, so later indices hold.
      if (cell.eligible) {
        const ExactOdds odds = exact_odds_summary({unit, initial_balance, goal, max_loss}, table);
        cell.success_probability = odds.success_probability;
        cell.expected_final_balance = odds.expected_final_balance;
      }
    }
  }
  return cells;
}

}  // namespace quintara
