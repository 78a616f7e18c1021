// The exact odds with every balance kept as a whole number of cents.
#pragma once

#include <optional>

#include "odds/exact_odds.hpp"
#include "odds/odds_detail.hpp"
#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"

namespace quintara {

// The odds for `parameters` at `table`, or nothing where integer cents would not be
// exact (a balance or stake at 2^50 cents or more), with as much as `detail` asks for; the
// fields it does not ask for are left at zero.
std::optional<ExactOdds> cents_odds(const RunParameters& parameters, const TableRules& table,
                                    OddsDetail detail);

}  // namespace quintara
