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
#include "plan/stake.hpp"

namespace quintara {

namespace {

// A share of all runs standing at one balance in cents. Left unset when made without
// values: lists are sized first and then filled in place.
struct CentsMass {
  CentsMass() noexcept {}
  CentsMass(std::int64_t cents_, double mass_) noexcept : cents(cents_), mass(mass_) {}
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
  // What a zero beating this stake gives back at a La Partage table, in cents.
  std::int64_t refund_cents = 0;
  double stake = 0.0;
  double floor = 0.0;
  double passes = 1.0;   // expected passes per booked result: more at level positions
  bool taken = true;     // the table takes this stake
  bool refused = false;  // the table refuses it, which only a maximum does
};

// The runs of one neighbouring position booked into a position: a sorted list, the
// balance change in cents and the share of them that comes this way, and whether the
// table refuses the stake they were booked with (the final stake if the plan ends).
struct Arrival {
  const CentsMass* first = nullptr;
  std::size_t size = 0;
  std::int64_t change = 0;
  double share = 0.0;
  bool refused = false;

  std::int64_t cents(std::size_t i) const noexcept { return first[i].cents + change; }
  double mass(std::size_t i) const noexcept { return first[i].mass * share; }
};

// Merges two arriving lists in balance order, handing `sink` each balance once with the
// mass of both lists there.
template <class Sink>
void merge(const Arrival& red, const Arrival& black, Sink&& sink) {
  std::size_t r = 0;
  std::size_t b = 0;
  while (r < red.size && b < black.size) {
    const std::int64_t from_red = red.cents(r);
    const std::int64_t from_black = black.cents(b);
    if (from_red < from_black) {
      sink(from_red, red.mass(r++));
    } else if (from_black < from_red) {
      sink(from_black, black.mass(b++));
    } else {
      sink(from_red, red.mass(r++) + black.mass(b++));
    }
  }
  for (; r < red.size; ++r) {
    sink(red.cents(r), red.mass(r));
  }
  for (; b < black.size; ++b) {
    sink(black.cents(b), black.mass(b));
  }
}

// Pulls the mass of each layer into the next by merging shifted lists.
//
// In cents every booking adds the same change to every balance at a position, so a
// position's sorted list stays sorted when shifted, and the two lists arriving at a
// position merge in one pass; an ignored zero at a level position leaves the balance
// exactly where it was, its refund of half a zero stake too. At a La Partage table the
// losses on a zero land apart from the other losses of the same runs; the two are
// merged first. The loop test stays the literal double comparison, on the double that
// a balance of K cents is.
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
    const Arrival started{start, 1, 0, 1.0, false};
    settle(1, 0, started, {});
    settle(0, 1, {}, started);
    for (int diagonal = 2; diagonal <= 2 * kPlanSize - 1; ++diagonal) {
      std::swap(current_, next_);
      for (int line = std::max(0, diagonal - kPlanSize); line <= std::min(diagonal, kPlanSize);
           ++line) {
        const int column = diagonal - line;
        const bool from_red = line > 0 && column < kPlanSize;
        const bool from_black = column > 0 && line < kPlanSize;
        settle(line, column,
               from_red ? book(line - 1, column, line - 1 - column, red_zeros_) : Arrival{},
               from_black ? book(line, column - 1, column - 1 - line, black_zeros_) : Arrival{});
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

  // The runs at (line, column) booked on one side; `lead` is how far that side is ahead:
  // a win when positive, a loss when negative, a level position's free booking at 0. A
  // loss at a La Partage table is merged into `zeros` with the losses on a zero.
  Arrival book(int line, int column, int lead, std::vector<CentsMass>& zeros) {
    const PositionRule& rule = rules_[index(line, column)];
    const std::vector<CentsMass>& runs = current_[static_cast<std::size_t>(line)];
    if (lead > 0) {
      return {runs.data(), runs.size(), rule.stake_cents, kWinShare, rule.refused};
    }
    if (lead == 0) {
      return {runs.data(), runs.size(), 0, 0.5, rule.refused};
    }
    if (!table_.la_partage) {
      return {runs.data(), runs.size(), -rule.stake_cents, kLossShare, rule.refused};
    }
    zeros.resize(2 * runs.size());
    CentsMass* merged = zeros.data();
    merge(
        {runs.data(), runs.size(), -rule.stake_cents, kWinShare, rule.refused},
        {runs.data(), runs.size(), rule.refund_cents - rule.stake_cents, kZeroShare, rule.refused},
        [&](std::int64_t cents, double mass) {
          *merged++ = {cents, mass};
        });
    zeros.resize(static_cast<std::size_t>(merged - zeros.data()));
    return {zeros.data(), zeros.size(), 0, 1.0, rule.refused};
  }

  // Merges the two arriving lists at (line, column) and keeps the runs that go on.
  void settle(int line, int column, const Arrival& red, const Arrival& black) {
    if (line >= kPlanSize || column >= kPlanSize) {
      for (const Arrival* arrival : {&red, &black}) {
        for (std::size_t i = 0; i < arrival->size; ++i) {
          const std::int64_t cents = arrival->cents(i);
          tally_.finish(cents, cents_value(cents), arrival->mass(i), EndReason::plan_end,
                        arrival->refused);
        }
      }
      return;
    }
    const PositionRule& rule = rules_[index(line, column)];
    // Room for every arriving balance, filled in place; the unused rest is dropped after.
    std::vector<CentsMass>& out = next_[static_cast<std::size_t>(line)];
    out.resize(red.size + black.size);
    CentsMass* going_on = out.data();
    double passing = 0.0;
    merge(red, black, [&](std::int64_t cents, double mass) {
      const double balance = cents_value(cents);
      if (balance < goal_line_ && balance >= rule.floor && rule.taken &&
          table_.covers(rule.stake, balance)) {
        *going_on++ = {cents, mass};
        passing += mass;
      } else {
        tally_.finish(cents, balance, mass,
                      stopping_clause(balance, goal_line_, rule.floor, rule.taken), rule.refused);
      }
    });
    out.resize(static_cast<std::size_t>(going_on - out.data()));
    tally_.pass(passing, rule.passes, rule.stake);
  }

  const RunParameters& parameters_;
  const TableRules& table_;
  double goal_line_;
  OddsTally<std::int64_t> tally_;
  std::array<PositionRule, kPlanSize * kPlanSize> rules_{};
  Layer current_;
  Layer next_;
  // The merged losses of each side at a La Partage table, reused from position to position.
  std::vector<CentsMass> red_zeros_;
  std::vector<CentsMass> black_zeros_;
};

// Integer cents are exact while every reachable balance and stake stays below 2^40
// cents: the double errors of one update are then far below half a cent. Every booking
// moves the balance by at most one largest stake (a La Partage refund by less), and a
// run books at most 21 results; an ignored zero moves nothing. This is the bound the
// fast simulator keeps too, so the two agree on where cents hold.
bool cents_are_exact(const RunParameters& parameters) noexcept {
  constexpr double kExactCents = 1099511627776.0;  // 2^40
  if (!std::isfinite(parameters.base_unit) || !std::isfinite(parameters.initial_balance) ||
      !std::isfinite(parameters.goal) || !std::isfinite(parameters.max_loss)) {
    return false;
  }
  const double largest_stake_cents = std::fabs(std::nearbyint(61 * parameters.base_unit * 100.0));
  const double opening_cents =
      std::nearbyint(round_opening_balance(parameters.initial_balance) * 100.0);
  return std::fabs(opening_cents) + 2 * 21 * largest_stake_cents <= kExactCents;
}

}  // namespace

std::optional<ExactOdds> cents_odds(const RunParameters& parameters, const TableRules& table,
                                    bool keep_distribution) {
  if (!cents_are_exact(parameters)) {
    return std::nullopt;
  }
  return CentsFlow(parameters, table, keep_distribution).run();
}

}  // namespace quintara
