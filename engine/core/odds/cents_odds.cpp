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

std::int64_t to_cents(double amount) noexcept {
  return static_cast<std::int64_t>(std::nearbyint(amount * 100.0));
}

// What a position does to the runs that stand there.
struct PositionRule {
  std::int64_t stake_cents = 0;
  // What a zero beating this stake gives back at the table, in cents.
  std::int64_t refund_cents = 0;
  double stake = 0.0;
  double floor = 0.0;
  double passes = 1.0;  // expected passes per booked result: more at level positions
  bool taken = true;    // the table takes this stake
  bool refused = false;
};

// A read-only run of masses.
struct Span {
  const CentsMass* first = nullptr;
  std::size_t size = 0;
};

// The runs of one neighbouring position booked into a position: their balance change in
// cents, the share of them that comes this way, and whether the table refuses the stake
// they were booked with (their final stake when the booking ends the plan).
struct Arrival {
  Span runs;
  std::int64_t change = 0;
  double share = 0.0;
  bool refused = false;
};

// At most four lists arrive at a position: from the position before on each side, and
// at a La Partage table a loss on a zero apart from the other losses.
struct Arrivals {
  std::array<Arrival, 4> lists{};
  std::size_t count = 0;
};

// Pulls the mass of each layer into the next by merging shifted lists.
//
// In cents every booking adds the same change to every balance at a position, so a
// position's sorted list stays sorted when shifted, and the lists arriving at a position
// merge in one pass; an ignored zero at a level position leaves the balance exactly
// where it was, its refund of half a zero stake too. The loop test stays the literal
// double comparison, on the double that a balance of K cents is.
class CentsFlow {
 public:
  CentsFlow(const RunParameters& parameters, const TableRules& table, bool keep_distribution)
      : parameters_(parameters),
        table_(table),
        goal_line_(parameters.goal_line()),
        tally_(goal_line_, parameters.initial_balance, keep_distribution) {
    for (int line = 0; line < kPlanSize; ++line) {
      for (int column = 0; column < kPlanSize; ++column) {
        const double stake = stake_for(Plan{line, column, Colour::none}, parameters.base_unit);
        rules_[index(line, column)] = {to_cents(stake),
                                       to_cents(0.5 * stake),
                                       stake,
                                       parameters.continuation_floor(stake),
                                       line == column ? kDrawsPerBookedResult : 1.0,
                                       table.takes(stake),
                                       table.refuses(stake)};
      }
    }
  }

  ExactOdds run() {
    const auto opening = to_cents(round_opening_balance(parameters_.initial_balance));
    const CentsMass start[] = {{opening, 0.5}};
    const Span started{start, 1};
    Arrivals red_start;
    red_start.lists[red_start.count++] = {started, 0, 1.0, false};
    settle(1, 0, red_start);
    Arrivals black_start;
    black_start.lists[black_start.count++] = {started, 0, 1.0, false};
    settle(0, 1, black_start);
    for (int diagonal = 2; diagonal <= 2 * kPlanSize - 1; ++diagonal) {
      std::swap(current_, next_);
      for (int line = std::max(0, diagonal - kPlanSize); line <= std::min(diagonal, kPlanSize);
           ++line) {
        const int column = diagonal - line;
        Arrivals arrivals;
        if (line > 0 && column < kPlanSize) {
          book_on_line(line - 1, column, arrivals);
        }
        if (column > 0 && line < kPlanSize) {
          book_on_column(line, column - 1, arrivals);
        }
        settle(line, column, arrivals);
      }
      for (auto& stale : current_) {
        stale.clear();
      }
    }
    return tally_.result(cents_value);
  }

 private:
  static std::size_t index(int line, int column) noexcept {
    return static_cast<std::size_t>(line * kPlanSize + column);
  }

  Span list(int line) const {
    const std::vector<CentsMass>& masses = current_[static_cast<std::size_t>(line)];
    return {masses.data(), masses.size()};
  }

  // The runs at (line, column) whose result counts on `line`: a red win, a loss of
  // black, or a red result at a level position.
  void book_on_line(int line, int column, Arrivals& arrivals) const noexcept {
    book(line, column, line - column, arrivals);
  }

  void book_on_column(int line, int column, Arrivals& arrivals) const noexcept {
    book(line, column, column - line, arrivals);
  }

  // `lead` is how far the side the result counts on is ahead: a win when positive, a
  // loss when negative, a level position's free booking at 0.
  void book(int line, int column, int lead, Arrivals& arrivals) const noexcept {
    const PositionRule& rule = rules_[index(line, column)];
    const Span runs = list(line);
    if (lead > 0) {
      arrivals.lists[arrivals.count++] = {runs, rule.stake_cents, kWinShare, rule.refused};
    } else if (lead < 0 && table_.la_partage) {
      arrivals.lists[arrivals.count++] = {runs, -rule.stake_cents, kWinShare, rule.refused};
      arrivals.lists[arrivals.count++] = {runs, rule.refund_cents - rule.stake_cents, kZeroShare,
                                          rule.refused};
    } else if (lead < 0) {
      arrivals.lists[arrivals.count++] = {runs, -rule.stake_cents, kLossShare, rule.refused};
    } else {
      arrivals.lists[arrivals.count++] = {runs, 0, 0.5, rule.refused};
    }
  }

  // Merges the lists arriving at (line, column) and keeps the runs that go on.
  void settle(int line, int column, const Arrivals& arrivals) {
    if (line >= kPlanSize || column >= kPlanSize) {
      for (std::size_t a = 0; a < arrivals.count; ++a) {
        const Arrival& arrival = arrivals.lists[a];
        for (std::size_t i = 0; i < arrival.runs.size; ++i) {
          const std::int64_t cents = arrival.runs.first[i].cents + arrival.change;
          tally_.finish(cents, cents_value(cents), arrival.runs.first[i].mass * arrival.share,
                        EndReason::plan_end, arrival.refused);
        }
      }
      return;
    }
    const PositionRule& rule = rules_[index(line, column)];
    std::vector<CentsMass>& out = next_[static_cast<std::size_t>(line)];
    double passing = 0.0;
    const auto arrive = [&](std::int64_t cents, double mass) {
      const double balance = cents_value(cents);
      if (balance < goal_line_ && balance >= rule.floor && rule.taken) {
        out.push_back({cents, mass});
        passing += mass;
      } else {
        tally_.finish(cents, balance, mass, stopping_clause(balance, goal_line_, rule.floor),
                      rule.refused);
      }
    };
    std::array<std::size_t, 4> next{};
    while (true) {
      // The smallest balance at the head of any list, and the mass of every list there.
      bool any = false;
      std::int64_t lowest = 0;
      for (std::size_t a = 0; a < arrivals.count; ++a) {
        const Arrival& arrival = arrivals.lists[a];
        if (next[a] < arrival.runs.size) {
          const std::int64_t cents = arrival.runs.first[next[a]].cents + arrival.change;
          if (!any || cents < lowest) {
            lowest = cents;
            any = true;
          }
        }
      }
      if (!any) {
        break;
      }
      double mass = 0.0;
      bool first = true;
      for (std::size_t a = 0; a < arrivals.count; ++a) {
        const Arrival& arrival = arrivals.lists[a];
        if (next[a] < arrival.runs.size &&
            arrival.runs.first[next[a]].cents + arrival.change == lowest) {
          const double share = arrival.runs.first[next[a]++].mass * arrival.share;
          mass = first ? share : mass + share;
          first = false;
        }
      }
      arrive(lowest, mass);
    }
    tally_.pass(passing, rule.passes, rule.stake);
  }

  const RunParameters& parameters_;
  const TableRules& table_;
  double goal_line_;
  OddsTally<std::int64_t> tally_;
  std::array<PositionRule, kPlanSize * kPlanSize> rules_{};
  Layer current_;
  Layer next_;
};

}  // namespace

std::optional<ExactOdds> cents_odds(const RunParameters& parameters, const TableRules& table,
                                    bool keep_distribution) {
  if (!FastSimulator::prepare(parameters)) {
    return std::nullopt;
  }
  return CentsFlow(parameters, table, keep_distribution).run();
}

}  // namespace quintara
