/*
 * Runs the two long calculations for the host: each writes its progress line, then works inside
 * computation.run, which hands the result back through a captured local.
 */
#include "simulation/runs/analysis.hpp"

#include "simulation/runs/estimate.hpp"

namespace quintara {

double percentage(const RunParameters& parameters, Console& console, Computation& computation) {
  console.line(kProbabilityMessage);
  double result = 0.0;
  computation.run([&] { result = estimate_percentage(parameters); });
  return result;
}

BaseUnitChoice optimal_base_unit(Host& host, double initial_balance, double goal, double max_loss,
                                 Console& console, Computation& computation) {
  console.line(kBaseUnitMessage);
  const std::vector<double> units = host.get_base_units();
  // An empty list throws here, after the message but before the computation starts.
  if (units.empty()) {
    throw NoBaseUnits();
  }
  BaseUnitChoice choice;
  computation.run([&] { choice = choose_base_unit(units, initial_balance, goal, max_loss); });
  return choice;
}

}  // namespace quintara
