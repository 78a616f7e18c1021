// Simulated runs in integer cents over precomputed per-position tables.
//
// For amounts of ordinary size every rounded balance is the double nearest to a whole
// number of cents K/100, and the literal update rint((b - s) * 100) / 100 lands exactly
// on the double nearest (K - C)/100. So a run can keep K as an integer, and each bound
// of the loop test becomes the smallest K whose double meets it, found once per
// parameter set. One spin is then one draw, one table step and two integer compares.
// `FastSimulator::applies` tells where that reasoning holds; everywhere else (huge or
// non-finite amounts) callers use the literal simulator. A differential test checks the
// two against each other on shared random streams.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "plan/plan.hpp"
#include "plan/run_parameters.hpp"
#include "simulation/simulator.hpp"

namespace quintara {

// The cents tables of one parameter set.
class FastSimulator {
 public:
  // The tables for `parameters`, or nothing where integer cents would not be exact.
  static std::optional<FastSimulator> prepare(const RunParameters& parameters);

  template <class Spins>
  RunOutcome run(Spins& spins) const {
    int result = spins.spin();
    while (result == 0) {
      result = spins.spin();
    }
    std::uint8_t position = colour_of(result) == Colour::red ? at(1, 0) : at(0, 1);
    std::int64_t cents = opening_cents_;
    while (cents < goal_cents_ && cents >= floor_cents_[position]) {
      const Step& step = steps_[position][colour_index_[static_cast<std::size_t>(spins.spin())]];
      cents += step.change;
      position = step.next;
      if (position == kExhausted) {
        break;
      }
    }
    return {cents >= goal_cents_, static_cast<double>(cents) / 100.0};
  }

 private:
  // Positions are line * 11 + column; one more index stands for an exhausted plan.
  static constexpr std::uint8_t kExhausted = kPlanSize * kPlanSize;
  static constexpr std::uint8_t at(int line, int column) noexcept {
    return static_cast<std::uint8_t>(line * kPlanSize + column);
  }

  // What one result does at a position: the balance change in cents (stake taken,
  // win paid) and the next position.
  struct Step {
    std::int64_t change = 0;
    std::uint8_t next = 0;
  };

  FastSimulator() = default;

  std::int64_t opening_cents_ = 0;
  std::int64_t goal_cents_ = 0;
  std::array<std::int64_t, kPlanSize * kPlanSize> floor_cents_{};
  std::array<std::array<Step, 3>, kPlanSize * kPlanSize> steps_{};
  std::array<std::uint8_t, 37> colour_index_{};
};

}  // namespace quintara
