// The money a plan position stakes: its units of the stake table times the base unit,
// rounded to cents. The simulators, the exact odds and the live run all stake this.
#pragma once

#include "plan/plan.hpp"
#include "plan/rounding.hpp"

namespace quintara {

inline double stake_for(const Plan& plan, double base_unit) noexcept {
  return round_cents(plan.units() * base_unit);
}

}  // namespace quintara
