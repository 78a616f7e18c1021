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
#include <cstring>

#include "plan/rounding.hpp"
#include "simulation/play/plan_moves.hpp"
#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/state_table.hpp"
#include "simulation/tables/state_table_builder.hpp"

namespace quintara {

namespace {

using Position = std::uint8_t;

constexpr std::size_t kPositions = kPlanPositions;

std::uint64_t bits_of(double value) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The literal runs' money as the diagonal builder takes it: the stake placed at each
// position and the floor the loop test compares with there, and the balances as the
// doubles they are.
class LiteralSteps {
 public:
  explicit LiteralSteps(const RunParameters& parameters)
      : goal_line_(parameters.goal_line()),
        opening_(round_opening_balance(parameters.initial_balance)) {
    // A stake depends on the position only through its number of units, and the plan
    // stakes few distinct numbers: each is worked out once.
    std::array<double, kMostUnits + 1> stake_of_units{};
    std::array<bool, kMostUnits + 1> known{};
    for (int line = 0; line < kPlanSize; ++line) {
      for (int column = 0; column < kPlanSize; ++column) {
        const Plan plan{line, column, Colour::none};
        const auto units = static_cast<std::size_t>(plan.units());
        if (!known[units]) {
          stake_of_units[units] = stake_for(plan, parameters.base_unit);
          known[units] = true;
        }
        const Position position = FastSimulator::at(line, column);
        stake_[position] = stake_of_units[units];
        floor_[position] = parameters.continuation_floor(stake_[position]);
      }
    }
  }

  using Balance = double;

  double opening() const noexcept { return opening_; }

  bool goes_on(Position position, double balance) const noexcept {
    return balance < goal_line_ && balance >= floor_[position];
  }
  bool reached_goal(double balance) const noexcept { return balance >= goal_line_; }

  // The balance after one result: the stake taken, then a win paid. The builder rounds
  // many balances that do not wait for each other, where no call into the C library is
  // faster.
  double after(Position position, Colour colour, double balance) const noexcept {
    const double stake = stake_[position];
    balance = round_cents_inline(balance - stake);
    return wins(position, colour) ? round_cents_inline(balance + 2 * stake) : balance;
  }

  // The balances' identities and values.
  static std::uint64_t bits(double balance) noexcept { return bits_of(balance); }
  static double value(double balance) noexcept { return balance; }

 private:
  static bool wins(Position position, Colour colour) noexcept {
    return kPlanMoves[position][static_cast<std::size_t>(colour)].wins;
  }

  double goal_line_;
  double opening_;
  std::array<double, kPositions> stake_{};
  std::array<double, kPositions> floor_{};
};

}  // namespace

std::optional<StateTable> StateTable::build_literal(const RunParameters& parameters,
                                                    std::size_t max_rows) {
  return state_table::build<StateTable>(LiteralSteps(parameters), max_rows);
}

std::optional<CountingTable> CountingTable::build_literal(const RunParameters& parameters,
                                                          std::size_t max_rows) {
  return state_table::build<CountingTable>(LiteralSteps(parameters), max_rows);
}

}  // namespace quintara
