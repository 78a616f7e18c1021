// The rules of the table a live run is played at, beyond the plan's own.
//
// The simulator knows no table: it stakes whatever the plan asks and ignores zeros'
// refunds. A live run stops before a stake the table would refuse and, at a La Partage
// table, gets half of a stake back when a zero beats it. A default `TableRules` is the
// simulator's table, so every computation given one gives the simulator's figures.
#pragma once

#include <optional>

#include "plan/rounding.hpp"

namespace quintara {

// What the exact odds need to know of a table.
struct TableRules {
  // The largest stake the table takes; none for a table without a maximum.
  std::optional<double> table_max;
  // Whether a zero gives back half of the stake that stood on it.
  bool la_partage = false;

  // The live run's loop test: the stake, rounded to cents, within the maximum. A NaN
  // maximum takes nothing, as that comparison does.
  bool takes(double stake) const noexcept { return !table_max || round_cents(stake) <= *table_max; }

  // The close's test between "Table Limit" and "Tied": the final stake above the maximum.
  bool refuses(double stake) const noexcept { return table_max && round_cents(stake) > *table_max; }
};

}  // namespace quintara
