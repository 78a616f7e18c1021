#include "odds/exact_odds.hpp"

#include <utility>

#include "odds/cents_odds.hpp"
#include "odds/literal_odds.hpp"

namespace quintara {

ExactOdds exact_odds(const RunParameters& parameters) {
  if (auto odds = cents_odds(parameters, true)) {
    return *std::move(odds);
  }
  return literal_odds(parameters, true);
}

double exact_success_probability(const RunParameters& parameters) {
  if (const auto odds = cents_odds(parameters, false)) {
    return odds->success_probability;
  }
  return literal_odds(parameters, false).success_probability;
}

ExactOdds exact_odds_literal(const RunParameters& parameters) {
  return literal_odds(parameters, true);
}

}  // namespace quintara
