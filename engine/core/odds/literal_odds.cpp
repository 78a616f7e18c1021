#include "odds/literal_odds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "odds/odds_tally.hpp"
#include "plan/plan.hpp"
#include "plan/rounding.hpp"
#include "plan/stake.hpp"

namespace quintara {

namespace {

// A share of all runs standing at one balance.
using BalanceMass = std::pair<double, double>;

// The runs standing at each position of one diagonal line + column = d, by line.
using Layer = std::array<std::vector<BalanceMass>, kPlanSize>;

// Pushes the mass of each layer into the next with the simulator's arithmetic.
//
// Balances are doubles, so equal paths are merged only once a position's incoming mass
// is sorted. Every step is a composition of monotone roundings, but a level position may
// still move the balance on an ignored zero (rounding a huge or non-finite balance need
// not return it, nor need adding a La Partage refund of nothing), so the ignored zeros
// there are followed one by one until the balance settles.
class LiteralFlow {
 public:
  LiteralFlow(const RunParameters& parameters, const TableRules& table, bool keep_distribution)
      : parameters_(parameters),
        table_(table),
        goal_line_(parameters.goal_line()),
        tally_(goal_line_, parameters.initial_balance, keep_distribution) {}

  ExactOdds run() {
    const double opening = round_opening_balance(parameters_.initial_balance);
    emit(1, 0, opening, 0.5, false);  // a red first result
    emit(0, 1, opening, 0.5, false);  // a black first result
    for (int diagonal = 1; diagonal <= 2 * (kPlanSize - 1); ++diagonal) {
      std::swap(current_, next_);
      for (auto& incoming : next_) {
        incoming.clear();
      }
      for (int line = std::max(0, diagonal - (kPlanSize - 1));
           line <= std::min(diagonal, kPlanSize - 1); ++line) {
        settle(line, diagonal - line, current_[static_cast<std::size_t>(line)]);
      }
    }
    return tally_.result([](double balance) { return balance; });
  }

 private:
  bool continues(double balance, double floor) const noexcept {
    return balance < goal_line_ && balance >= floor;
  }

  double stake_at(int line, int column) const noexcept {
    return stake_for(Plan{line, column, Colour::none}, parameters_.base_unit);
  }

  // The balance after a placed stake lost to a zero: a La Partage table gives half back.
  double after_zero(double placed, double stake) const noexcept {
    return table_.la_partage ? round_cents(placed + round_cents(0.5 * stake)) : placed;
  }

  // `refused` tells whether the table refuses the stake just booked, the run's final
  // stake if the booking ends the plan.
  void emit(int line, int column, double balance, double mass, bool refused) {
    if (line >= kPlanSize || column >= kPlanSize) {
      tally_.finish(balance, balance, mass, EndReason::plan_end, refused);
      return;
    }
    // A NaN balance fails the goal clause of the next loop test, so it ends the run here.
    if (std::isnan(balance)) {
      tally_.finish(balance, balance, mass, EndReason::goal,
                    table_.refuses(stake_at(line, column)));
      return;
    }
    next_[static_cast<std::size_t>(line)].push_back({balance, mass});
  }

  void settle(int line, int column, std::vector<BalanceMass>& incoming) {
    std::sort(incoming.begin(), incoming.end(),
              [](const BalanceMass& a, const BalanceMass& b) { return a.first < b.first; });
    const double stake = stake_at(line, column);
    const double floor = parameters_.continuation_floor(stake);
    const bool refused = table_.refuses(stake);
    for (std::size_t i = 0; i < incoming.size();) {
      const double balance = incoming[i].first;
      double mass = incoming[i].second;
      for (++i; i < incoming.size() && incoming[i].first == balance; ++i) {
        mass += incoming[i].second;
      }
      if (!continues(balance, floor)) {
        tally_.finish(balance, balance, mass, stopping_clause(balance, goal_line_, floor), refused);
      } else if (!table_.takes(stake)) {
        tally_.finish(balance, balance, mass, EndReason::table_max, refused);
      } else if (!table_.covers(stake, balance)) {
        tally_.finish(balance, balance, mass, EndReason::uncovered, refused);
      } else if (line == column) {
        level_pass(line, stake, floor, refused, balance, mass);
      } else {
        tally_.pass(mass, 1.0, stake);
        const double placed = round_cents(balance - stake);
        const double won = round_cents(placed + 2 * stake);
        const bool red_covered = line > column;
        if (table_.la_partage) {
          // The losses on the other colour and on a zero reach the same position apart.
          const int lost_line = red_covered ? line : line + 1;
          const int lost_column = red_covered ? column + 1 : column;
          emit(red_covered ? line + 1 : line, red_covered ? column : column + 1, won,
               mass * kWinShare, refused);
          emit(lost_line, lost_column, placed, mass * kWinShare, refused);
          emit(lost_line, lost_column, after_zero(placed, stake), mass * kZeroShare, refused);
        } else {
          emit(line + 1, column, red_covered ? won : placed,
               mass * (red_covered ? kWinShare : kLossShare), refused);
          emit(line, column + 1, red_covered ? placed : won,
               mass * (red_covered ? kLossShare : kWinShare), refused);
        }
      }
    }
  }

  // At a level position every booked result is a win of its own colour; a zero is
  // ignored and the loop is tested again with the balance after the placed stake.
  void level_pass(int line, double stake, double floor, bool refused, double balance, double mass) {
    while (true) {
      const double placed = round_cents(balance - stake);
      const double won = round_cents(placed + 2 * stake);
      const double ignored = after_zero(placed, stake);
      if (ignored == balance) {
        // Every later ignored zero repeats this pass exactly.
        tally_.pass(mass, kDrawsPerBookedResult, stake);
        emit(line + 1, line, won, mass / 2, refused);
        emit(line, line + 1, won, mass / 2, refused);
        return;
      }
      tally_.pass(mass, 1.0, stake);
      emit(line + 1, line, won, mass * kWinShare, refused);
      emit(line, line + 1, won, mass * kWinShare, refused);
      mass /= 37.0;
      balance = ignored;
      // Past this point a further zero's share is below the smallest double.
      if (mass == 0.0) {
        return;
      }
      // The stake stays the one the table took; only the balance has moved.
      if (!continues(balance, floor)) {
        tally_.finish(balance, balance, mass, stopping_clause(balance, goal_line_, floor), refused);
        return;
      }
      if (!table_.covers(stake, balance)) {
        tally_.finish(balance, balance, mass, EndReason::uncovered, refused);
        return;
      }
    }
  }

  const RunParameters& parameters_;
  const TableRules& table_;
  double goal_line_;
  OddsTally<double> tally_;
  Layer current_;
  Layer next_;
};

}  // namespace

ExactOdds literal_odds(const RunParameters& parameters, const TableRules& table,
                       bool keep_distribution) {
  return LiteralFlow(parameters, table, keep_distribution).run();
}

}  // namespace quintara
