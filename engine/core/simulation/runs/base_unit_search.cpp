/*
 * Ranks the host's units by simulated success percentage; the overload without a generator splits
 * one off the process stream and passes it on.
 */
#include "simulation/runs/base_unit_search.hpp"

#include "simulation/runs/estimate.hpp"
#include "simulation/wheel/spin_stream.hpp"

namespace quintara {

bool is_eligible(double unit, double initial_balance, double goal, double max_loss) noexcept {
  // Equality passes: a unit of 5 under a loss limit of 5 is eligible.
  return unit <= goal && unit <= initial_balance && unit <= max_loss;
}

BaseUnitChoice choose_base_unit(const std::vector<double>& units, double initial_balance,
                                double goal, double max_loss, SpinGenerator& spins) {
  return choose_first_best(units, initial_balance, goal, max_loss, [&](double unit) {
    // All units draw from one generator in turn, so their order affects the estimates.
    return estimate_percentage({unit, initial_balance, goal, max_loss}, spins);
  });
}

BaseUnitChoice choose_base_unit(const std::vector<double>& units, double initial_balance,
                                double goal, double max_loss) {
  SpinGenerator spins = SpinStream::process().split();
  return choose_base_unit(units, initial_balance, goal, max_loss, spins);
}

}  // namespace quintara
