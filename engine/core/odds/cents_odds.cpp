#include "odds/cents_odds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "odds/odds_tally.hpp"
#include "plan/plan.hpp"
#include "plan/rounding.hpp"
#include "simulation/fast_simulator.hpp"
#include "simulation/simulator.hpp"

namespace quintara {

namespace {

// A share of all runs standing at one balance in cents.
struct CentsMass {
  std::int64_t cents;
  double mass;
};

// The runs standing at each position of one diagonal line + column = d, by line.
using Layer = std::array<std::vector<CentsMass>, kPlanSize>;

double cents_value(std::int64_t cents) noexcept {
  return static_cast<double>(cents) / 100.0;
}

// What a position does to the runs that stand there.
struct PositionRule {
  std::int64_t stake_cents = 0;
  double stake = 0.0;
  double floor = 0.0;
  double passes = 1.0;  // expected passes per booked result: more at level positions
};

// One booking into a position: the balance change in cents and its probability.
struct Arrival {
  std::int64_t change = 0;
  double share = 0.0;
};

// Pulls the mass of each layer into the next by merging shifted lists.
//
// In cents every booking adds the same change to every balance at a position, so a
// position's sorted list stays sorted when shifted, and the two lists arriving at a
// position merge in one pass; an ignored zero at a level position leaves the balance
// exactly where it was. The loop test stays the literal double comparison, on the
// double that a balance of K cents is.
class CentsFlow {
 public:
  CentsFlow(const RunParameters& parameters, bool keep_distribution)
      : parameters_(parameters),
        goal_line_(parameters.goal_line()),
        tally_(goal_line_, keep_distribution) {
    for (int line = 0; line < kPlanSize; ++line) {
      for (int column = 0; column < kPlanSize; ++column) {
        const double stake = stake_for(Plan{line, column, Colour::none}, parameters.base_unit);
        rules_[index(line, column)] = {static_cast<std::int64_t>(std::nearbyint(stake * 100.0)),
                                       stake, parameters.continuation_floor(stake),
                                       line == column ? kDrawsPerBookedResult : 1.0};
      }
    }
  }

  ExactOdds run() {
    const auto opening = static_cast<std::int64_t>(
        std::nearbyint(round_opening_balance(parameters_.initial_balance) * 100.0));
    const CentsMass start[] = {{opening, 0.5}};
    settle(1, 0, start, {}, {0, 1.0}, {});
    settle(0, 1, {}, start, {}, {0, 1.0});
    for (int diagonal = 2; diagonal <= 2 * kPlanSize - 1; ++diagonal) {
      std::swap(current_, next_);
      for (int line = std::max(0, diagonal - kPlanSize); line <= std::min(diagonal, kPlanSize);
           ++line) {
        const int column = diagonal - line;
        const bool from_red = line > 0 && column < kPlanSize;
        const bool from_black = column > 0 && line < kPlanSize;
        settle(line, column, from_red ? list(line - 1) : Span{}, from_black ? list(line) : Span{},
               from_red ? booked_on_line(line - 1, column) : Arrival{},
               from_black ? booked_on_column(line, column - 1) : Arrival{});
      }
      for (auto& stale : current_) {
        stale.clear();
      }
    }
    return tally_.result(cents_value);
  }

 private:
  // A read-only run of masses.
  struct Span {
    const CentsMass* first = nullptr;
    std::size_t size = 0;
    Span() = default;
    template <std::size_t N>
    Span(const CentsMass (&masses)[N]) : first(masses), size(N) {}
    explicit Span(const std::vector<CentsMass>& masses)
        : first(masses.data()), size(masses.size()) {}
  };

  static std::size_t index(int line, int column) noexcept {
    return static_cast<std::size_t>(line * kPlanSize + column);
  }

  Span list(int line) const { return Span(current_[static_cast<std::size_t>(line)]); }

  // A result counted on `line`, booked at (line, column): a red win, a loss of black,
  // or a red result at a level position.
  Arrival booked_on_line(int line, int column) const noexcept {
    const std::int64_t stake = rules_[index(line, column)].stake_cents;
    if (line > column) {
      return {stake, kWinShare};
    }
    if (column > line) {
      return {-stake, kLossShare};
    }
    return {0, 0.5};
  }

  Arrival booked_on_column(int line, int column) const noexcept {
    const std::int64_t stake = rules_[index(line, column)].stake_cents;
    if (column > line) {
      return {stake, kWinShare};
    }
    if (line > column) {
      return {-stake, kLossShare};
    }
    return {0, 0.5};
  }

  // Merges the two arriving lists at (line, column) and keeps the runs that go on.
  void settle(int line, int column, Span red, Span black, Arrival on_line, Arrival on_column) {
    if (line >= kPlanSize || column >= kPlanSize) {
      for (std::size_t i = 0; i < red.size; ++i) {
        finish(red.first[i].cents + on_line.change, red.first[i].mass * on_line.share);
      }
      for (std::size_t i = 0; i < black.size; ++i) {
        finish(black.first[i].cents + on_column.change, black.first[i].mass * on_column.share);
      }
      return;
    }
    const PositionRule& rule = rules_[index(line, column)];
    std::vector<CentsMass>& out = next_[static_cast<std::size_t>(line)];
    double passing = 0.0;
    const auto arrive = [&](std::int64_t cents, double mass) {
      const double balance = cents_value(cents);
      if (balance < goal_line_ && balance >= rule.floor) {
        out.push_back({cents, mass});
        passing += mass;
      } else {
        tally_.finish(cents, balance, mass);
      }
    };
    std::size_t r = 0;
    std::size_t b = 0;
    while (r < red.size && b < black.size) {
      const std::int64_t from_red = red.first[r].cents + on_line.change;
      const std::int64_t from_black = black.first[b].cents + on_column.change;
      if (from_red < from_black) {
        arrive(from_red, red.first[r++].mass * on_line.share);
      } else if (from_black < from_red) {
        arrive(from_black, black.first[b++].mass * on_column.share);
      } else {
        arrive(from_red,
               red.first[r++].mass * on_line.share + black.first[b++].mass * on_column.share);
      }
    }
    for (; r < red.size; ++r) {
      arrive(red.first[r].cents + on_line.change, red.first[r].mass * on_line.share);
    }
    for (; b < black.size; ++b) {
      arrive(black.first[b].cents + on_column.change, black.first[b].mass * on_column.share);
    }
    tally_.pass(passing, rule.passes, rule.stake);
  }

  void finish(std::int64_t cents, double mass) { tally_.finish(cents, cents_value(cents), mass); }

  const RunParameters& parameters_;
  double goal_line_;
  OddsTally<std::int64_t> tally_;
  std::array<PositionRule, kPlanSize * kPlanSize> rules_{};
  Layer current_;
  Layer next_;
};

}  // namespace

std::optional<ExactOdds> cents_odds(const RunParameters& parameters, bool keep_distribution) {
  if (!FastSimulator::prepare(parameters)) {
    return std::nullopt;
  }
  return CentsFlow(parameters, keep_distribution).run();
}

}  // namespace quintara
