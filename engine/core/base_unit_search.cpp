/*
 * Scores each candidate unit with an estimate that uses the given spin generator, and returns the
 * place and percentage of the best. Ineligible units score 0 without an estimate, and an empty
 * list throws.
 */
#include "base_unit_search.hpp"

#include "estimate.hpp"
#include "spin_stream.hpp"

namespace quintara {

bool is_eligible(double unit, double initial_balance, double goal, double max_loss) noexcept {
  return unit <= goal && unit <= initial_balance && unit <= max_loss;
}

BaseUnitChoice choose_base_unit(const std::vector<double>& units, double initial_balance,
                                double goal, double max_loss, SpinGenerator& spins) {
  if (units.empty()) {
    throw NoBaseUnits();
  }
  BaseUnitChoice best;
  bool first = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const double percentage =
        is_eligible(units[i], initial_balance, goal, max_loss)
            ? estimate_percentage({units[i], initial_balance, goal, max_loss}, spins)
            : 0.0;
    // The strict comparison keeps the earlier unit on a tie: 40, 55, 55 gives index 1. `first`
    // admits index 0 even at 0.0, so a list with no eligible unit yields index 0.
    if (first || percentage > best.percentage) {
      best = {i, percentage};
      first = false;
    }
  }
  return best;
}

BaseUnitChoice choose_base_unit(const std::vector<double>& units, double initial_balance,
                                double goal, double max_loss) {
  SpinGenerator spins = SpinStream::process().split();
  return choose_base_unit(units, initial_balance, goal, max_loss, spins);
}

}  // namespace quintara
