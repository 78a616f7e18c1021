// The Quintara plan: its fixed data and the rules that move it.
//
// The plan counts booked red results on `line` and booked black results on `column`,
// always covers the colour that is ahead, and stakes M[line][column] base units. The
// simulator, the fast simulator, the exact odds and the live run all keep their own
// `Plan` and apply these same rules to the same table; nothing here holds money,
// draws numbers or talks to the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quintara {

// A colour bet, or none while the counts are level. Zero belongs to neither colour.
enum class Colour : std::uint8_t { none, red, black };

inline constexpr int kPlanSize = 11;  // positions 0..10 on each side

// The stake table in base units, symmetric, with a zero diagonal: a level position
// covers no colour and therefore stakes nothing.
inline constexpr std::array<std::array<int, kPlanSize>, kPlanSize> kStakeTable{{
    {0, 1, 2, 3, 4, 4, 3, 2, 1, 1, 0},
    {1, 0, 1, 3, 4, 4, 4, 3, 2, 1, 0},
    {2, 1, 0, 2, 3, 4, 5, 4, 3, 2, 0},
    {3, 3, 2, 0, 2, 4, 5, 6, 5, 3, 1},
    {4, 4, 3, 2, 0, 2, 5, 7, 7, 5, 2},
    {4, 4, 4, 4, 2, 0, 3, 7, 9, 8, 4},
    {3, 4, 5, 5, 5, 3, 0, 5, 9, 11, 8},
    {2, 3, 4, 6, 7, 7, 5, 0, 8, 15, 15},
    {1, 2, 3, 5, 7, 9, 9, 8, 0, 15, 30},
    {1, 1, 2, 3, 5, 8, 11, 15, 15, 0, 61},
    {0, 0, 0, 1, 2, 4, 8, 15, 30, 61, 0},
}};

inline constexpr std::array<int, 18> kRedNumbers{1,  3,  5,  7,  9,  12, 14, 16, 18,
                                                 19, 21, 23, 25, 27, 30, 32, 34, 36};
inline constexpr std::array<int, 18> kBlackNumbers{2,  4,  6,  8,  10, 11, 13, 15, 17,
                                                   20, 22, 24, 26, 28, 29, 31, 33, 35};

// The colour of each wheel result 0..36, looked up instead of searched for: the
// simulators ask it for every spin.
inline constexpr std::array<Colour, 37> kColourOfResult = [] {
  std::array<Colour, 37> colours{};
  for (int red : kRedNumbers) {
    colours[static_cast<std::size_t>(red)] = Colour::red;
  }
  for (int black : kBlackNumbers) {
    colours[static_cast<std::size_t>(black)] = Colour::black;
  }
  return colours;
}();

// The colour of a wheel result 0..36; none for 0 (and for anything else).
constexpr Colour colour_of(int result) noexcept {
  return result >= 0 && result <= 36 ? kColourOfResult[static_cast<std::size_t>(result)]
                                     : Colour::none;
}

// How one result was booked by the outcome rule.
enum class Booking : std::uint8_t { win, loss, ignored };

// One run's position in the stake table and its covered colour.
struct Plan {
  int line = 0;
  int column = 0;
  Colour winning_numbers = Colour::none;

  // Start rule: the first non-zero result puts the plan at (1, 0) or (0, 1).
  // Returns false, changing nothing, for a zero.
  constexpr bool start(int result) noexcept {
    switch (colour_of(result)) {
      case Colour::red:
        line = 1;
        return true;
      case Colour::black:
        column = 1;
        return true;
      case Colour::none:
        break;
    }
    return false;
  }

  // Colour rule: cover the side that is ahead; level counts cover nothing.
  constexpr Colour choose_colour() noexcept {
    winning_numbers = line > column ? Colour::red : column > line ? Colour::black : Colour::none;
    return winning_numbers;
  }

  // Stake rule, in base units. Only valid while the plan is not exhausted.
  constexpr int units() const noexcept {
    return kStakeTable[static_cast<std::size_t>(line)][static_cast<std::size_t>(column)];
  }

  // Outcome rule. A zero counts against the covered colour, on the other side, and is
  // ignored only when nothing is covered; an uncovered spin takes the result's colour.
  constexpr Booking book(int result) noexcept {
    const Colour colour = colour_of(result);
    if (winning_numbers == Colour::none) {
      winning_numbers = colour;
    }
    switch (winning_numbers) {
      case Colour::red:
        if (colour == Colour::red) {
          ++line;
          return Booking::win;
        }
        ++column;
        return Booking::loss;
      case Colour::black:
        if (colour == Colour::black) {
          ++column;
          return Booking::win;
        }
        ++line;
        return Booking::loss;
      case Colour::none:
        break;
    }
    return Booking::ignored;
  }

  // Plan-end rule: one side has booked eleven results.
  constexpr bool exhausted() const noexcept { return line > 10 || column > 10; }
};

}  // namespace quintara
