// The exact odds with every balance kept as the double the literal simulator computes.
#pragma once

#include "odds/exact_odds.hpp"
#include "odds/odds_detail.hpp"
#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"

namespace quintara {

// Valid for any parameters, huge and non-finite ones included, with as much as `detail`
// asks for; the fields it does not ask for are left at zero.
ExactOdds literal_odds(const RunParameters& parameters, const TableRules& table, OddsDetail detail);

}  // namespace quintara
