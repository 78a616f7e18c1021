#include "odds/cents_odds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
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

// Above the most base units the plan stakes at any position.
inline constexpr std::size_t kUnitsBound = [] {
  int most = 0;
  for (const auto& line : kStakeTable) {
    for (int units : line) {
      most = std::max(most, units);
    }
  }
  return static_cast<std::size_t>(most) + 1;
}();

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

// The smallest whole number of cents whose double is at or above `line`, or a bound far
// beyond every reachable balance where `line` is out of range.
std::int64_t first_cents_at_or_above(double line) noexcept {
  constexpr std::int64_t kFar = std::int64_t{1} << 60;
  if (!(line > -1e16)) {
    return -kFar;
  }
  if (!(line < 1e16)) {
    return kFar;
  }
  auto cents = static_cast<std::int64_t>(std::ceil(line * 100.0));
  while (cents_value(cents - 1) >= line) {
    --cents;
  }
  while (cents_value(cents) < line) {
    ++cents;
  }
  return cents;
}

// Where a run at one position can still go, worked out back from the plan's end for the
// whole table before the flow starts. Each result moves every balance at a position by
// the same whole number of cents, so the best and the worst a run can still do from a
// position are the same for all of its balances.
struct Reach {
  // The most a run standing at a position can still gain, up to its end.
  std::int64_t gain = 0;
  // The lowest balance at a position from which no later loop test can find the balance
  // below its floor: every path keeps it at or above each floor it meets.
  std::int64_t safe_from = 0;
};

// Pulls the mass of each layer into the next by merging shifted lists.
//
// In cents every booking adds the same change to every balance at a position, so a
// position's sorted list stays sorted when shifted, and the two lists arriving at a
// position merge in one pass; an ignored zero at a level position leaves the balance
// exactly where it was, its refund of half a zero stake too. At a La Partage table the
// losses on a zero land apart from the other losses of the same runs; the two are
// merged first. The loop test stays the literal double comparison, on the double that
// a balance of K cents is.
//
// Asked for less than everything, the flow follows fewer balances, and nothing it
// reports changes: for the success probability alone a balance that cannot reach the
// goal line any more is dropped; for a summary a balance that can meet neither the goal
// line nor a floor again ends as all such balances of its position do, at the plan's
// end or at a stake the table refuses, so they flow on as one mass and its mean.
class CentsFlow {
 public:
  CentsFlow(const RunParameters& parameters, const TableRules& table, OddsDetail detail)
      : parameters_(parameters),
        table_(table),
        detail_(detail),
        goal_line_(parameters.goal_line()),
        goal_cents_(first_cents_at_or_above(goal_line_)),
        tally_(goal_line_, parameters.initial_balance, detail == OddsDetail::full) {
    // A stake and what follows from it depend on the units staked alone: each is worked
    // out once per number of units.
    std::array<PositionRule, kUnitsBound> by_units{};
    std::array<bool, kUnitsBound> known{};
    for (int line = 0; line < kPlanSize; ++line) {
      for (int column = 0; column < kPlanSize; ++column) {
        const auto units = static_cast<std::size_t>(Plan{line, column, Colour::none}.units());
        PositionRule& rule = by_units[units];
        if (!known[units]) {
          known[units] = true;
          const double stake = stake_for(Plan{line, column, Colour::none}, parameters.base_unit);
          rule = {to_cents(stake),
                  to_cents(0.5 * stake),
                  stake,
                  parameters.continuation_floor(stake),
                  1.0,
                  table.takes(stake),
                  table.refuses(stake)};
        }
        rules_[index(line, column)] = rule;
        rules_[index(line, column)].passes = line == column ? kDrawsPerBookedResult : 1.0;
      }
    }
    if (detail_ == OddsDetail::success_only) {
      work_out_gains();
    } else if (detail_ == OddsDetail::summary) {
      work_out_reach();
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
    ExactOdds odds = tally_.result(cents_value);
    odds.balances_followed = followed_;
    return odds;
  }

  // The mass of one position's balances that meet no goal line or floor again, and the
  // sum of each balance in cents times its mass.
  struct Settled {
    double mass = 0.0;
    double cents_mass = 0.0;
  };

 private:
  static std::size_t index(int line, int column) noexcept {
    return static_cast<std::size_t>(line * kPlanSize + column);
  }

  // What the results at a position do: to each side, the next position and up to two
  // balance changes with their shares (a La Partage loss books a zero's apart).
  struct Move {
    int line = 0;
    int column = 0;
    std::array<std::int64_t, 2> change{};
    std::array<double, 2> share{};
    int ways = 1;
  };

  std::array<Move, 2> moves(int line, int column) const noexcept {
    const PositionRule& rule = rules_[index(line, column)];
    const auto side = [&](int lead, int to_line, int to_column) {
      Move move{to_line, to_column, {}, {}, 1};
      if (lead > 0) {
        move.change[0] = rule.stake_cents;
        move.share[0] = kWinShare;
      } else if (lead == 0) {
        move.share[0] = 0.5;
      } else if (!table_.la_partage) {
        move.change[0] = -rule.stake_cents;
        move.share[0] = kLossShare;
      } else {
        move.change = {-rule.stake_cents, rule.refund_cents - rule.stake_cents};
        move.share = {kWinShare, kZeroShare};
        move.ways = 2;
      }
      return move;
    };
    return {side(line - column, line + 1, column), side(column - line, line, column + 1)};
  }

  static bool ends_plan(const Move& move) noexcept {
    return move.line >= kPlanSize || move.column >= kPlanSize;
  }

  // Back from the last diagonal, the most each position can still gain, alone: a win
  // adds the stake, a loss takes it (less a La Partage refund, at best), a level
  // position's booking moves nothing. A position the table refuses ends every run.
  void work_out_gains() noexcept {
    for (int diagonal = 2 * kPlanSize - 2; diagonal >= 1; --diagonal) {
      for (int line = std::max(0, diagonal - (kPlanSize - 1));
           line <= std::min(diagonal, kPlanSize - 1); ++line) {
        const int column = diagonal - line;
        const std::size_t at = index(line, column);
        const PositionRule& rule = rules_[at];
        std::int64_t& gain = reach_[at].gain;
        gain = 0;
        if (!rule.taken) {
          continue;
        }
        const std::int64_t loss =
            table_.la_partage ? std::max(-rule.stake_cents, rule.refund_cents - rule.stake_cents)
                              : -rule.stake_cents;
        const int lead = line - column;
        const std::int64_t red = (lead > 0   ? rule.stake_cents
                                  : lead < 0 ? loss
                                             : 0) +
                                 (line + 1 < kPlanSize ? reach_[index(line + 1, column)].gain : 0);
        const std::int64_t black =
            (lead < 0   ? rule.stake_cents
             : lead > 0 ? loss
                        : 0) +
            (column + 1 < kPlanSize ? reach_[index(line, column + 1)].gain : 0);
        gain = std::max({std::int64_t{0}, red, black});
      }
    }
  }

  // Back from the last diagonal: the most each position can still gain, and the balance
  // from which no floor can be met again. A position the table refuses ends every run.
  void work_out_reach() noexcept {
    constexpr std::int64_t kFar = std::int64_t{1} << 60;
    for (int diagonal = 2 * kPlanSize - 2; diagonal >= 1; --diagonal) {
      for (int line = std::max(0, diagonal - (kPlanSize - 1));
           line <= std::min(diagonal, kPlanSize - 1); ++line) {
        const int column = diagonal - line;
        const std::size_t at = index(line, column);
        Reach& reach = reach_[at];
        reach = {0, first_cents_at_or_above(rules_[at].floor)};
        if (!rules_[at].taken) {
          continue;
        }
        for (const Move& move : moves(line, column)) {
          for (int way = 0; way < move.ways; ++way) {
            const std::int64_t change = move.change[static_cast<std::size_t>(way)];
            if (ends_plan(move)) {
              reach.gain = std::max(reach.gain, change);
              continue;
            }
            const Reach& next = reach_[index(move.line, move.column)];
            reach.gain = std::max(reach.gain, change + next.gain);
            reach.safe_from = std::min(kFar, std::max(reach.safe_from, next.safe_from - change));
          }
        }
      }
    }
  }

  // Whether a balance that goes on at a position can still reach the goal line.
  bool may_reach_goal(std::size_t at, std::int64_t cents) const noexcept {
    return cents + reach_[at].gain >= goal_cents_;
  }

  // Whether a balance that goes on at a position meets no goal line or floor again. At a
  // table that refuses uncovered stakes a balance may still meet a stake above it, so
  // every balance is followed on its own there.
  bool meets_no_bound(std::size_t at, std::int64_t cents) const noexcept {
    return !table_.covered_only && !may_reach_goal(at, cents) && cents >= reach_[at].safe_from;
  }

  // Moves the settled mass of a position on, one pass of its loop for each, or ends it
  // where the table refuses the position's stake.
  void move_settled(int line, int column) {
    const std::size_t at = index(line, column);
    const Settled here = settled_[at];
    if (here.mass == 0.0) {
      return;
    }
    settled_[at] = {};
    const PositionRule& rule = rules_[at];
    if (!rule.taken) {
      tally_.finish_settled(here.mass, here.cents_mass / 100.0, EndReason::table_max);
      return;
    }
    tally_.pass(here.mass, rule.passes, rule.stake);
    for (const Move& move : moves(line, column)) {
      for (int way = 0; way < move.ways; ++way) {
        const double mass = here.mass * move.share[static_cast<std::size_t>(way)];
        const double cents_mass =
            (here.cents_mass +
             here.mass * static_cast<double>(move.change[static_cast<std::size_t>(way)])) *
            move.share[static_cast<std::size_t>(way)];
        if (ends_plan(move)) {
          tally_.finish_settled(mass, cents_mass / 100.0, EndReason::plan_end);
        } else {
          Settled& there = settled_[index(move.line, move.column)];
          there.mass += mass;
          there.cents_mass += cents_mass;
        }
      }
    }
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
    const std::size_t at = index(line, column);
    long long followed_here = 0;
    merge(red, black, [&](std::int64_t cents, double mass) {
      ++followed_here;
      const double balance = cents_value(cents);
      if (balance < goal_line_ && balance >= rule.floor && rule.taken &&
          table_.covers(rule.stake, balance)) {
        if (detail_ == OddsDetail::success_only && !may_reach_goal(at, cents)) {
          return;
        }
        if (detail_ == OddsDetail::summary && meets_no_bound(at, cents)) {
          settled_[at].mass += mass;
          settled_[at].cents_mass += mass * static_cast<double>(cents);
          return;
        }
        *going_on++ = {cents, mass};
        passing += mass;
      } else {
        tally_.finish(cents, balance, mass,
                      stopping_clause(balance, goal_line_, rule.floor, rule.taken), rule.refused);
      }
    });
    out.resize(static_cast<std::size_t>(going_on - out.data()));
    followed_ += followed_here;
    tally_.pass(passing, rule.passes, rule.stake);
    if (detail_ == OddsDetail::summary) {
      move_settled(line, column);
    }
  }

  const RunParameters& parameters_;
  const TableRules& table_;
  OddsDetail detail_;
  double goal_line_;
  std::int64_t goal_cents_;
  OddsTally<std::int64_t> tally_;
  std::array<PositionRule, kPlanSize * kPlanSize> rules_{};
  std::array<Reach, kPlanSize * kPlanSize> reach_{};
  std::array<Settled, kPlanSize * kPlanSize> settled_{};
  Layer current_;
  Layer next_;
  // The merged losses of each side at a La Partage table, reused from position to position.
  std::vector<CentsMass> red_zeros_;
  std::vector<CentsMass> black_zeros_;
  long long followed_ = 0;
};

// Integer cents are exact while every reachable balance, stake and sum stays below 2^50
// cents (1.1e13): each update then gives the double of the balance in whole cents that
// the cents flow adds up. A balance is the double nearest K / 100 for whole cents K and
// a stake, twice a stake or a refund the double nearest n / 100; the update rounds
// a + c (or a - c) to a double y, then 100 y to a double z, and takes the nearest whole
// number of z. Each of those four doubles lies within 2^-53 of its own size of the exact
// value, so z lies within 4 * 2^-53 * C of K + n, where C bounds the cents of all of them:
// below 2^50 that is under half a cent, z rounds to K + n exactly, and dividing by 100
// gives the double nearest (K + n) / 100. Every booking moves the balance by at most one
// largest stake (a La Partage refund by less), a run books at most 21 results and an
// ignored zero moves nothing, so twice that many largest stakes above the opening bound
// every balance and sum. The opening must be the double of its whole cents too, which
// the rounded opening is; the test checks it all the same.
bool cents_are_exact(const RunParameters& parameters) noexcept {
  // 2^50 cents, less a margin for the rounding of the bound's own sum.
  constexpr double kExactCents = 1125899906842624.0 - 4096.0;
  if (!std::isfinite(parameters.base_unit) || !std::isfinite(parameters.initial_balance) ||
      !std::isfinite(parameters.goal) || !std::isfinite(parameters.max_loss)) {
    return false;
  }
  const double largest_stake_cents = std::fabs(std::nearbyint(61 * parameters.base_unit * 100.0));
  const double opening = round_opening_balance(parameters.initial_balance);
  const double opening_cents = std::nearbyint(opening * 100.0);
  if (!(std::fabs(opening_cents) + 2 * 21 * largest_stake_cents <= kExactCents)) {
    return false;
  }
  return cents_value(static_cast<std::int64_t>(opening_cents)) == opening;
}

}  // namespace

std::optional<ExactOdds> cents_odds(const RunParameters& parameters, const TableRules& table,
                                    OddsDetail detail) {
  if (!cents_are_exact(parameters)) {
    return std::nullopt;
  }
  return CentsFlow(parameters, table, detail).run();
}

}  // namespace quintara
