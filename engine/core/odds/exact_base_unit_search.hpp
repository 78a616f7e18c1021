// The base-unit search ranked by exact probabilities instead of 10000-run estimates.
#pragma once

#include <cstddef>
#include <vector>

#include "odds/table_rules.hpp"

namespace quintara {

// The chosen candidate, by its position in the list, and its exact success probability.
struct ExactBaseUnitChoice {
  std::size_t index = 0;
  double probability = 0.0;
};

// The same eligibility and tie rules as `choose_base_unit`: an ineligible unit counts
// as 0, the first best candidate wins, and an empty list throws `NoBaseUnits`. The
// probabilities are those at `table`.
ExactBaseUnitChoice choose_base_unit_exactly(const std::vector<double>& units,
                                             double initial_balance, double goal, double max_loss,
                                             const TableRules& table = {});

}  // namespace quintara
