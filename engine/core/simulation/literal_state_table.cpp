// The state table of literal runs: the states that the literal arithmetic reaches from the
// opening balance, collected by diagonals as the cents tables' are.
//
// Beyond exact cents two balances a cent apart may be one double, and a stake lost and
// then won back need not restore the balance it left; none of that matters here, because
// each state is the exact double a literal run holds and each step applies the literal
// run's own operations to it, in its order. Each of those operations rises with the
// balance, so a position's states still arrive as sorted lists. An ignored zero rounds a
// balance that is already rounded, which gives it back; were it ever to move one, the
// builder would refuse the table and the estimate would play the literal runs instead.
#include <algorithm>
#include <cstring>

#include "simulation/state_table.hpp"
#include "simulation/state_table_builder.hpp"

namespace quintara {

namespace {

using Position = std::uint8_t;

constexpr std::size_t kPositions = kPlanSize * kPlanSize;

std::uint64_t bits_of(double value) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The literal runs' money as the diagonal builder takes it: what each result does at each
// position (the stake placed there, the floor the loop test compares with, the next
// position and whether the booking is a win), the balances as the doubles they are.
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

  using Balance = double;

  double opening() const noexcept { return opening_; }

  bool goes_on(Position position, double balance) const noexcept {
    return balance < goal_line_ && balance >= floor_[position];
  }
  bool reached_goal(double balance) const noexcept { return balance >= goal_line_; }

  Position next(Position position, Colour colour) const noexcept {
    return next_[position][static_cast<std::size_t>(colour)];
  }

  // The balance after one result: the stake taken, then a win paid.
  double after(Position position, Colour colour, double balance) const noexcept {
    const double stake = stake_[position];
    balance = round_cents(balance - stake);
    return win_[position][static_cast<std::size_t>(colour)] ? round_cents(balance + 2 * stake)
                                                            : balance;
  }

  // A key that tells the results of a position that pay from those that only take the
  // stake, and the balances' identities and values.
  std::int64_t move(Position position, Colour colour) const noexcept {
    return win_[position][static_cast<std::size_t>(colour)] ? 1 : 0;
  }
  static std::uint64_t bits(double balance) noexcept { return bits_of(balance); }
  static double value(double balance) noexcept { return balance; }

 private:
  double goal_line_;
  double opening_;
  std::array<double, kPositions> stake_{};
  std::array<double, kPositions> floor_{};
  std::array<std::array<Position, 3>, kPositions> next_{};
  std::array<std::array<bool, 3>, kPositions> win_{};
};

}  // namespace

std::optional<StateTable> StateTable::build_literal(const RunParameters& parameters,
                                                    std::size_t max_rows) {
  max_rows = std::min(max_rows, kMaxRows);
  const LiteralSteps steps(parameters);
  state_table::Builder<LiteralSteps> builder(steps, max_rows);
  if (!builder.collect()) {
    return std::nullopt;
  }
  return number(state_table::collected(builder, steps), max_rows);
}

}  // namespace quintara
