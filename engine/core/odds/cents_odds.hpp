// The exact odds with every balance kept as a whole number of cents.
#pragma once

#include <optional>

#include "odds/exact_odds.hpp"
#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"

namespace quintara {

// The odds for `parameters` at `table`, or nothing where integer cents would not be
// exact (the bound the fast simulator keeps); `keep_distribution` false leaves the
// distribution and the expected final balance empty.
std::optional<ExactOdds> cents_odds(const RunParameters& parameters, const TableRules& table,
                                    bool keep_distribution);

}  // namespace quintara
