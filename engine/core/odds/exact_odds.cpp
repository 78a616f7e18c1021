/*
 * Tries whole cents first and falls back to literal doubles when `cents_odds` returns nothing.
 */
#include "odds/exact_odds.hpp"

#include <utility>

#include "odds/cents_odds.hpp"
#include "odds/literal_odds.hpp"

namespace quintara {

ExactOdds exact_odds(const RunParameters& parameters, const TableRules& table) {
  if (auto odds = cents_odds(parameters, table, true)) {
    // Moving out of the optional spares a copy of the distribution vector.
    return *std::move(odds);
  }
  return literal_odds(parameters, table, true);
}

double exact_success_probability(const RunParameters& parameters, const TableRules& table) {
  // Success is summed as runs finish, so dropping the distribution leaves it unchanged.
  if (const auto odds = cents_odds(parameters, table, false)) {
    return odds->success_probability;
  }
  return literal_odds(parameters, table, false).success_probability;
}

ExactOdds exact_odds_literal(const RunParameters& parameters, const TableRules& table) {
  return literal_odds(parameters, table, true);
}

}  // namespace quintara
