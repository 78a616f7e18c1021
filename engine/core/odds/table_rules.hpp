// The rules of the table a live run is played at, beyond the plan's own.
//
// The simulator knows no table: it stakes whatever the plan asks and ignores zeros'
// refunds. A live run stops before a stake the table would refuse and, at a La Partage
// table, gets half of a stake back when a zero beats it. A table that takes only the
// stakes the player's balance covers refuses a larger one as the run asks for its chips;
// the run ends there, on the balance before that stake. A default `TableRules` is the
// simulator's table, so every computation given one gives the simulator's figures.
#pragma once

#include <limits>
#include <optional>

#include "plan/rounding.hpp"

namespace quintara {

// What the exact odds need to know of a table.
struct TableRules {
  // The largest stake the table takes; none for a table without a maximum.
  std::optional<double> table_max;
  // Whether a zero gives back half of the stake that stood on it.
  bool la_partage = false;
  // Whether the table refuses a stake, rounded to cents, above the balance, which ends
  // the run. Only a loss limit above the opening balance lets the loop reach such a stake.
  bool covered_only = false;

  // The live run's loop test: the stake, rounded to cents, within the maximum. A NaN
  // maximum takes nothing, as that comparison does.
  bool takes(double stake) const noexcept { return !table_max || round_cents(stake) <= *table_max; }

  // The balance a run needs to place `stake`, as far as its cover goes: minus infinity at
  // a table that takes stakes the balance does not cover.
  double cover_needed(double stake) const noexcept {
    return covered_only ? round_cents(stake) : -std::numeric_limits<double>::infinity();
  }

  // Whether a run at `balance` goes on to place `stake`, as far as its cover goes.
  bool covers(double stake, double balance) const noexcept {
    return !covered_only || !(round_cents(stake) > balance);
  }

  // The close's test between "Table Limit" and "Tied": the final stake above the maximum.
  bool refuses(double stake) const noexcept { return table_max && round_cents(stake) > *table_max; }
};

}  // namespace quintara
