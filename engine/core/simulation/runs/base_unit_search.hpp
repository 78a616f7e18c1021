// The base-unit search: the host's candidate unit with the best estimate.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "simulation/wheel/spin_generator.hpp"

namespace quintara {

// The host offered an empty list of base units, so there is nothing to choose.
class NoBaseUnits : public std::invalid_argument {
 public:
  NoBaseUnits() : std::invalid_argument("the host offered no base units") {}
};

// The chosen candidate, by its position in the host's list, and its estimate.
struct BaseUnitChoice {
  std::size_t index = 0;
  double percentage = 0.0;
};

// A unit is eligible when it is at most the goal, the balance and the loss limit.
bool is_eligible(double unit, double initial_balance, double goal, double max_loss) noexcept;

// The search's rule, whatever ranks the units: `score(unit)` for each eligible unit in
// order, 0.0 for the others, and the first highest wins. An empty list throws NoBaseUnits.
template <class Score>
BaseUnitChoice choose_first_best(const std::vector<double>& units, double initial_balance,
                                 double goal, double max_loss, Score&& score) {
  if (units.empty()) {
    throw NoBaseUnits();
  }
  BaseUnitChoice best;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const double value =
        is_eligible(units[i], initial_balance, goal, max_loss) ? score(units[i]) : 0.0;
    if (i == 0 || value > best.percentage) {
      best = {i, value};
    }
  }
  return best;
}

// Estimates every eligible unit in order (0.0 for the others) and takes the first best.
BaseUnitChoice choose_base_unit(const std::vector<double>& units, double initial_balance,
                                double goal, double max_loss, SpinGenerator& spins);

// The same on a child of the process stream.
BaseUnitChoice choose_base_unit(const std::vector<double>& units, double initial_balance,
                                double goal, double max_loss);

}  // namespace quintara
