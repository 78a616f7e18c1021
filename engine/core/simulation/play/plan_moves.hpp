// Where each result moves the plan from each position, worked out once at compile time:
// the plan's rules alone decide it, whatever the money.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "plan/plan.hpp"

namespace quintara {

// One result at one position: the next position (line * 11 + column, or kPlanSize² for
// an exhausted plan) and whether the booking wins the stake.
struct PlanMove {
  std::uint8_t next = 0;
  bool wins = false;
};

inline constexpr std::size_t kPlanPositions = kPlanSize * kPlanSize;

// By position, then by colour index (zero, red, black).
inline constexpr std::array<std::array<PlanMove, 3>, kPlanPositions> kPlanMoves = [] {
  std::array<std::array<PlanMove, 3>, kPlanPositions> moves{};
  for (int line = 0; line < kPlanSize; ++line) {
    for (int column = 0; column < kPlanSize; ++column) {
      for (int colour = 0; colour < 3; ++colour) {
        Plan moved{line, column, Colour::none};
        moved.choose_colour();
        // The first red number is 1 and the first black one 2.
        const bool wins = moved.book(colour) == Booking::win;
        PlanMove& move = moves[static_cast<std::size_t>(line * kPlanSize + column)]
                              [static_cast<std::size_t>(colour)];
        move.next = moved.exhausted()
                        ? static_cast<std::uint8_t>(kPlanPositions)
                        : static_cast<std::uint8_t>(moved.line * kPlanSize + moved.column);
        move.wins = wins;
      }
    }
  }
  return moves;
}();

// The largest number of base units the plan ever stakes.
inline constexpr int kMostUnits = [] {
  int most = 0;
  for (const auto& line : kStakeTable) {
    for (int units : line) {
      most = units > most ? units : most;
    }
  }
  return most;
}();

}  // namespace quintara
