// Simulated runs in integer cents over precomputed per-position tables.
//
// For amounts of ordinary size every rounded balance is the double nearest to a whole
// number of cents K/100, and the literal update rint((b - s) * 100) / 100 lands exactly
// on the double nearest (K - C)/100. So a run can keep K as an integer, and each bound
// of the loop test becomes the smallest K whose double meets it, found once per
// parameter set. One spin is then one draw, one table step and two integer compares.
// `FastSimulator::prepare` tells where that reasoning holds; everywhere else (huge or
// non-finite amounts) callers use the literal simulator. The estimate builds its state
// table from these tables, and walks them run by run where that table would be too big.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "plan/plan.hpp"
#include "plan/run_parameters.hpp"
#include "simulation/play/simulator.hpp"

namespace quintara {

// The cents tables of one parameter set.
class FastSimulator {
 public:
  // Positions are line * 11 + column; one more index stands for an exhausted plan.
  static constexpr std::uint8_t kExhausted = kPlanSize * kPlanSize;
  static constexpr std::uint8_t at(int line, int column) noexcept {
    return static_cast<std::uint8_t>(line * kPlanSize + column);
  }
  // Where the first non-zero result puts the plan.
  static constexpr std::uint8_t start_position(Colour colour) noexcept {
    return colour == Colour::red ? at(1, 0) : at(0, 1);
  }

  // What one result does at a position: the balance change in cents (stake taken,
  // win paid) and the next position. An ignored zero keeps the position.
  struct Step {
    std::int64_t change;
    std::uint8_t next;
  };

  // The tables for `parameters`, or nothing where integer cents would not be exact.
  static std::optional<FastSimulator> prepare(const RunParameters& parameters);

  std::int64_t opening_cents() const noexcept { return opening_cents_; }

  // The loop test: the balance is below the goal line and at or above the floor for the
  // stake that the position places.
  bool goes_on(std::uint8_t position, std::int64_t cents) const noexcept {
    return cents < goal_cents_ && cents >= floor_cents_[position];
  }
  bool reached_goal(std::int64_t cents) const noexcept { return cents >= goal_cents_; }

  const Step& step(std::uint8_t position, Colour result) const noexcept {
    return steps_[position][static_cast<std::size_t>(result)];
  }

  template <class Spins>
  RunOutcome run(Spins& spins) const {
    int result = spins.spin();
    while (result == 0) {
      result = spins.spin();
    }
    std::uint8_t position = start_position(colour_of(result));
    std::int64_t cents = opening_cents_;
    while (goes_on(position, cents)) {
      const Step& next = steps_[position][colour_index_[static_cast<std::size_t>(spins.spin())]];
      cents += next.change;
      position = next.next;
      if (position == kExhausted) {
        break;
      }
    }
    return {reached_goal(cents), static_cast<double>(cents) / 100.0};
  }

 private:
  // Only `prepare` makes tables: in place in the optional it returns, every one of them
  // written there before any is read, so nothing is filled or copied first.
  class Unprepared {
    friend class FastSimulator;
    Unprepared() = default;
  };

 public:
  explicit FastSimulator(Unprepared) noexcept {}

 private:
  std::int64_t opening_cents_;
  std::int64_t goal_cents_;
  std::array<std::int64_t, kPlanSize * kPlanSize> floor_cents_;
  std::array<std::array<Step, 3>, kPlanSize * kPlanSize> steps_;
  std::array<std::uint8_t, 37> colour_index_;
};

}  // namespace quintara
