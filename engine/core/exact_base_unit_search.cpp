/*
 * Scores each eligible unit by its computed probability, with no spin generator involved, and
 * keeps the highest.
 */
#include "exact_base_unit_search.hpp"

#include "base_unit_search.hpp"
#include "exact_odds.hpp"

namespace quintara {

ExactBaseUnitChoice choose_base_unit_exactly(const std::vector<double>& units,
                                             double initial_balance, double goal, double max_loss) {
  if (units.empty()) {
    throw NoBaseUnits();
  }
  ExactBaseUnitChoice best;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const double probability =
        is_eligible(units[i], initial_balance, goal, max_loss)
            ? exact_success_probability({units[i], initial_balance, goal, max_loss})
            : 0.0;
    // Index 0 is taken whatever it scores, so a list without eligible units gives index 0 at 0.0;
    // an equal later unit never replaces it.
    if (i == 0 || probability > best.probability) {
      best = {i, probability};
    }
  }
  return best;
}

}  // namespace quintara
