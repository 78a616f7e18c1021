#include "simulation/play/fast_simulator.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "plan/rounding.hpp"
#include "plan/stake.hpp"
#include "simulation/play/plan_moves.hpp"

namespace quintara {

namespace {

// Integer cents are exact while every reachable balance and stake stays below this
// many cents: the double errors of one update are then far below half a cent.
constexpr double kExactCents = 1099511627776.0;  // 2^40

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kAlways = std::numeric_limits<std::int64_t>::min();

double cents_value(std::int64_t cents) noexcept {
  return static_cast<double>(cents) / 100.0;
}

// The smallest whole number of cents whose balance double is >= `bound`; kNever or
// kAlways for bounds beyond every reachable balance.
std::int64_t threshold_cents(double bound) noexcept {
  if (!(bound <= 2 * kExactCents / 100.0)) {
    return kNever;  // above every reachable balance, or NaN
  }
  if (bound < -2 * kExactCents / 100.0) {
    return kAlways;
  }
  auto cents = static_cast<std::int64_t>(std::ceil(bound * 100.0));
  while (cents_value(cents - 1) >= bound) {
    --cents;
  }
  while (cents_value(cents) < bound) {
    ++cents;
  }
  return cents;
}

}  // namespace

std::optional<FastSimulator> FastSimulator::prepare(const RunParameters& parameters) {
  // A balance a whole unit past the bound before its rounding to cents is past it after,
  // and a huge one costs its rounding through decimal text: no need to round it first.
  if (!(std::fabs(parameters.initial_balance) * 100.0 <= kExactCents + 100.0)) {
    return std::nullopt;
  }
  const double opening = round_opening_balance(parameters.initial_balance);
  if (!std::isfinite(parameters.base_unit) || !std::isfinite(parameters.initial_balance) ||
      !std::isfinite(parameters.goal) || !std::isfinite(parameters.max_loss)) {
    return std::nullopt;
  }
  // Every booking moves the balance by at most one largest stake, and a run books at
  // most 21 results.
  const double largest_stake_cents = std::fabs(std::nearbyint(61 * parameters.base_unit * 100.0));
  const double opening_cents = std::nearbyint(opening * 100.0);
  if (std::fabs(opening_cents) + 2 * 21 * largest_stake_cents > kExactCents) {
    return std::nullopt;
  }

  std::optional<FastSimulator> prepared(std::in_place, Unprepared{});
  FastSimulator& fast = *prepared;
  fast.opening_cents_ = static_cast<std::int64_t>(opening_cents);
  fast.goal_cents_ = threshold_cents(parameters.goal_line());
  for (int number = 0; number <= 36; ++number) {
    fast.colour_index_[static_cast<std::size_t>(number)] =
        static_cast<std::uint8_t>(colour_of(number));
  }

  // A stake and its floor depend on the position only through its number of units, and
  // the plan stakes few distinct numbers: each is worked out once.
  struct ByUnits {
    std::int64_t stake_cents = 0;
    std::int64_t floor_cents = 0;
    bool known = false;
  };
  std::array<ByUnits, kMostUnits + 1> by_units{};
  for (int line = 0; line < kPlanSize; ++line) {
    for (int column = 0; column < kPlanSize; ++column) {
      const Plan plan{line, column, Colour::none};
      ByUnits& units = by_units[static_cast<std::size_t>(plan.units())];
      if (!units.known) {
        const double stake = stake_for(plan, parameters.base_unit);
        units.stake_cents = static_cast<std::int64_t>(std::nearbyint(stake * 100.0));
        units.floor_cents = threshold_cents(parameters.continuation_floor(stake));
        units.known = true;
      }
      const std::uint8_t position = at(line, column);
      fast.floor_cents_[position] = units.floor_cents;
      for (std::size_t colour = 0; colour < 3; ++colour) {
        const PlanMove& move = kPlanMoves[position][colour];
        Step& step = fast.steps_[position][colour];
        step.change = move.wins ? units.stake_cents : -units.stake_cents;
        step.next = move.next;
      }
    }
  }
  return prepared;
}

}  // namespace quintara
