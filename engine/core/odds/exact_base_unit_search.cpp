/*
 * Ranks candidate base units by giving the shared first-best search a scoring function that
 * computes each unit's exact success probability at the table.
 */
#include "odds/exact_base_unit_search.hpp"

#include "odds/exact_odds.hpp"
#include "simulation/runs/base_unit_search.hpp"

namespace quintara {

ExactBaseUnitChoice choose_base_unit_exactly(const std::vector<double>& units,
                                             double initial_balance, double goal, double max_loss,
                                             const TableRules& table) {
  const BaseUnitChoice best =
      choose_first_best(units, initial_balance, goal, max_loss, [&](double unit) {
        return exact_success_probability({unit, initial_balance, goal, max_loss}, table);
      });
  // The search's `percentage` field carries the lambda's probability here, handed on without
  // conversion.
  return {best.index, best.percentage};
}

}  // namespace quintara
