/*
 * Routes each public odds function to integer cents or literal doubles, with an `OddsDetail` value
 * setting how much is worked out.
 */
#include "odds/exact_odds.hpp"

#include <utility>

#include "odds/cents_odds.hpp"
#include "odds/literal_odds.hpp"

namespace quintara {

namespace {

ExactOdds odds_with(const RunParameters& parameters, const TableRules& table, OddsDetail detail) {
  // A balance of 2e13 is 2e15 cents, above 2^50 (about 1.13e15), so this comes back empty and the
  // literal flow answers instead.
  if (auto odds = cents_odds(parameters, table, detail)) {
    // Moving out of the optional spares a copy of the distribution vector.
    return *std::move(odds);
  }
  return literal_odds(parameters, table, detail);
}

}  // namespace

ExactOdds exact_odds(const RunParameters& parameters, const TableRules& table) {
  return odds_with(parameters, table, OddsDetail::full);
}

ExactOdds exact_odds_summary(const RunParameters& parameters, const TableRules& table) {
  return odds_with(parameters, table, OddsDetail::summary);
}

double exact_success_probability(const RunParameters& parameters, const TableRules& table) {
  return exact_success_odds(parameters, table).success_probability;
}

ExactOdds exact_success_odds(const RunParameters& parameters, const TableRules& table) {
  return odds_with(parameters, table, OddsDetail::success_only);
}

// Goes straight to the doubles even where cents would be exact, which keeps it independent of
// `exact_odds` for comparison.
ExactOdds exact_odds_literal(const RunParameters& parameters, const TableRules& table) {
  return literal_odds(parameters, table, OddsDetail::full);
}

ExactOdds exact_odds_literal_summary(const RunParameters& parameters, const TableRules& table) {
  return literal_odds(parameters, table, OddsDetail::summary);
}

double exact_success_probability_literal(const RunParameters& parameters, const TableRules& table) {
  return literal_odds(parameters, table, OddsDetail::success_only).success_probability;
}

}  // namespace quintara
