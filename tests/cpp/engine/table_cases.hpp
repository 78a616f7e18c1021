// Parameter sets at live tables, shared by the checks of the exact odds at a table.
#pragma once

#include <optional>
#include <ostream>

#include "odds/table_rules.hpp"
#include "plan/run_parameters.hpp"

namespace quintara::testing {

struct RulesCase {
  const char* name;
  RunParameters parameters;
  TableRules table;
};

// Failures name the case rather than dumping its bytes.
inline void PrintTo(const RulesCase& c, std::ostream* out) {
  *out << c.name;
}

// Plain, La Partage, low maximums, both, amounts that are not whole cents per unit,
// balances beyond exact cents, and tables that take only the stakes the balance covers.
inline const RulesCase kRulesCases[] = {
    {"plain", {1, 100, 20, 100}, {}},
    {"la_partage", {1, 100, 20, 100}, {std::nullopt, true}},
    {"maximum_20", {1, 100, 20, 100}, {20, false}},
    {"la_partage_maximum_8", {1, 100, 20, 100}, {8, true}},
    {"odd_cents", {0.15, 100, 2, 6}, {0.9, true}},
    {"rounded_stakes", {0.125, 50, 3, 40}, {1, true}},
    {"half_cent_refunds", {0.05, 10, 1, 5}, {0.45, true}},
    {"unit_2_maximum_30", {2, 100, 20, 100}, {30, true}},
    {"literal_balances", {1, 1e13, 20, 100}, {8, true}},
    // A loss limit above the balance at tables that refuse a stake it does not cover.
    {"covered_only", {10, 100, 200, 1000}, {500, false, true}},
    {"covered_only_la_partage", {1, 20, 30, 100}, {std::nullopt, true, true}},
};

}  // namespace quintara::testing
