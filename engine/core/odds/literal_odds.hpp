// The exact odds with every balance kept as the double the literal simulator computes.
#pragma once

#include "odds/exact_odds.hpp"
#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"

namespace quintara {

// Valid for any parameters, huge and non-finite ones included; `keep_distribution`
// false leaves the distribution and the expected final balance empty.
ExactOdds literal_odds(const RunParameters& parameters, const TableRules& table,
                       bool keep_distribution);

}  // namespace quintara
