// The state table of literal runs: the states that the literal arithmetic reaches from the
// opening balance, found by following every result from each state once.
//
// Beyond exact cents two balances a cent apart may be one double, and a stake lost and
// then won back need not restore the balance it left; none of that matters here, because
// each state is the exact double a literal run holds and each step applies the literal
// run's own operations to it, in its order.
#include <algorithm>
#include <cstring>

#include "simulation/state_table.hpp"

namespace quintara {

namespace {

using Position = std::uint8_t;
using Target = StateTable::Target;

constexpr std::size_t kPositions = kPlanSize * kPlanSize;

std::uint64_t bits_of(double value) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// What each result does at each position in the literal run: the stake placed there, the
// floor the loop test compares with, the next position and whether the booking is a win.
class LiteralSteps {
 public:
  explicit LiteralSteps(const RunParameters& parameters)
      : goal_line_(parameters.goal_line()),
        opening_(round_opening_balance(parameters.initial_balance)) {
    for (int line = 0; line < kPlanSize; ++line) {
      for (int column = 0; column < kPlanSize; ++column) {
        const Plan plan{line, column, Colour::none};
        const Position position = FastSimulator::at(line, column);
        stake_[position] = stake_for(plan, parameters.base_unit);
        floor_[position] = parameters.continuation_floor(stake_[position]);
        for (int colour = 0; colour < 3; ++colour) {
          Plan moved = plan;
          moved.choose_colour();
          // The first red number is 1 and the first black one 2.
          win_[position][static_cast<std::size_t>(colour)] = moved.book(colour) == Booking::win;
          next_[position][static_cast<std::size_t>(colour)] =
              moved.exhausted() ? FastSimulator::kExhausted
                                : FastSimulator::at(moved.line, moved.column);
        }
      }
    }
  }

  double opening() const noexcept { return opening_; }

  bool goes_on(Position position, double balance) const noexcept {
    return balance < goal_line_ && balance >= floor_[position];
  }
  bool reached_goal(double balance) const noexcept { return balance >= goal_line_; }

  Position next(Position position, std::size_t colour) const noexcept {
    return next_[position][colour];
  }

  // The balance after one result: the stake taken, then a win paid.
  double after(Position position, std::size_t colour, double balance) const noexcept {
    const double stake = stake_[position];
    balance = round_cents(balance - stake);
    return win_[position][colour] ? round_cents(balance + 2 * stake) : balance;
  }

 private:
  double goal_line_;
  double opening_;
  std::array<double, kPositions> stake_{};
  std::array<double, kPositions> floor_{};
  std::array<std::array<Position, 3>, kPositions> next_{};
  std::array<std::array<bool, 3>, kPositions> win_{};
};

// Distinct keys of two words, numbered in the order first seen, in an open-addressing
// table that doubles as it fills.
class Numbering {
 public:
  // Room for about `expected` keys before the first doubling.
  explicit Numbering(std::size_t expected) {
    while ((std::size_t{1} << bits_) < 2 * expected) {
      ++bits_;
    }
    slots_.assign(std::size_t{1} << bits_, kEmpty);
    keys_.reserve(expected);
  }

  // The number of `key`, and whether it is new.
  std::pair<std::int32_t, bool> number(std::uint64_t high, std::uint64_t low) {
    if (2 * (keys_.size() + 1) > slots_.size()) {
      grow();
    }
    std::size_t slot = home(high, low);
    while (slots_[slot] != kEmpty) {
      const Key& key = keys_[static_cast<std::size_t>(slots_[slot])];
      if (key.high == high && key.low == low) {
        return {slots_[slot], false};
      }
      slot = (slot + 1) & (slots_.size() - 1);
    }
    slots_[slot] = static_cast<std::int32_t>(keys_.size());
    keys_.push_back({high, low});
    return {slots_[slot], true};
  }

 private:
  struct Key {
    std::uint64_t high;
    std::uint64_t low;
  };
  static constexpr std::int32_t kEmpty = -1;

  // Fibonacci hashing of the two words mixed.
  std::size_t home(std::uint64_t high, std::uint64_t low) const noexcept {
    const std::uint64_t mixed = (low ^ (high * 0xff51afd7ed558ccdull)) * 0x9e3779b97f4a7c15ull;
    return static_cast<std::size_t>(mixed >> (64 - bits_));
  }

  void grow() {
    ++bits_;
    slots_.assign(std::size_t{1} << bits_, kEmpty);
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      std::size_t slot = home(keys_[k].high, keys_[k].low);
      while (slots_[slot] != kEmpty) {
        slot = (slot + 1) & (slots_.size() - 1);
      }
      slots_[slot] = static_cast<std::int32_t>(k);
    }
  }

  int bits_ = 4;
  std::vector<std::int32_t> slots_;
  std::vector<Key> keys_;
};

}  // namespace

std::optional<StateTable> StateTable::build_literal(const RunParameters& parameters,
                                                    std::size_t max_rows) {
  max_rows = std::min(max_rows, kMaxRows);
  const LiteralSteps steps(parameters);
  Collected collected;
  std::vector<Position> positions;
  // Room for the states of ordinary parameter sets (some hundreds) without regrowing.
  Numbering going_on(1024);
  Numbering ended(64);
  positions.reserve(1024);
  collected.going_on.reserve(1024);
  collected.going_on_balances.reserve(1024);

  // A going-on state is numbered by its position and balance, an ended one by its balance
  // alone; both by the balance's bits, so that every double, NaN included, is its own.
  const auto target_for = [&](Position position, double balance) -> Target {
    if (position != FastSimulator::kExhausted && steps.goes_on(position, balance)) {
      const auto [index, added] = going_on.number(position, bits_of(balance));
      if (added) {
        positions.push_back(position);
        collected.going_on_balances.push_back(balance);
      }
      return index;
    }
    const auto [index, added] = ended.number(0, bits_of(balance));
    if (added) {
      collected.ended_balances.push_back(balance);
      collected.ended_reached_goal.push_back(steps.reached_goal(balance));
    }
    return -1 - index;
  };

  for (Colour colour : {Colour::red, Colour::black}) {
    collected.start[static_cast<std::size_t>(colour)] =
        target_for(FastSimulator::start_position(colour), steps.opening());
  }
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (positions.size() + collected.ended_balances.size() + 1 > max_rows) {
      return std::nullopt;
    }
    const Position position = positions[i];
    const double balance = collected.going_on_balances[i];
    std::array<Target, 3> next{};
    for (std::size_t colour = 0; colour < 3; ++colour) {
      next[colour] =
          target_for(steps.next(position, colour), steps.after(position, colour, balance));
    }
    collected.going_on.push_back(next);
  }
  collected.opening = steps.opening();
  return number(collected, max_rows);
}

}  // namespace quintara
