#include "odds/literal_odds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "odds/odds_tally.hpp"
#include "odds/rounding_period.hpp"
#include "odds/slot_sums.hpp"
#include "plan/plan.hpp"
#include "plan/rounding.hpp"
#include "plan/stake.hpp"

namespace quintara {

namespace {

// A share of all runs standing at one balance.
using BalanceMass = std::pair<double, double>;

// The runs booked into one position, as up to four lists: from the position before on
// each side (a red or a black booking), each with the loss on a zero at a La Partage
// table apart. Every booking is a composition of monotone roundings, and a position's
// balances are booked in ascending order, so each list arrives sorted; only the ignored
// zeros of a level position may book a balance out of order, which the list notes.
struct Arrivals {
  static constexpr int kRed = 0;
  static constexpr int kRedZero = 1;
  static constexpr int kBlack = 2;
  static constexpr int kBlackZero = 3;

  std::array<std::vector<BalanceMass>, 4> lists;
  std::array<bool, 4> unsorted{};

  void add(int list, double balance, double mass) {
    std::vector<BalanceMass>& to = lists[static_cast<std::size_t>(list)];
    if (!to.empty() && balance < to.back().first) {
      unsorted[static_cast<std::size_t>(list)] = true;
    }
    to.push_back({balance, mass});
  }

  void clear() noexcept {
    for (auto& list : lists) {
      list.clear();
    }
    unsorted = {};
  }
};

// The runs standing at each position of one diagonal line + column = d, by line.
using Layer = std::array<Arrivals, kPlanSize>;

bool lower_balance(const BalanceMass& a, const BalanceMass& b) noexcept {
  return a.first < b.first;
}

// Adds up the runs arriving at one position by their balance's place among the doubles.
// Positive doubles order as their bit patterns, and neighbouring ones differ by one, so
// the patterns number the balances for the slots.
class BalanceSlots {
 public:
  // Puts the balances of `lists`, each in order, into `gathered` once each, ascending,
  // with their masses; false, leaving it as it was, where a balance is not a positive
  // finite double or slots do not pay.
  template <class Lists>
  bool gather(const Lists& lists, std::vector<BalanceMass>& gathered) {
    std::size_t count = 0;
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (const auto& list : lists) {
      if (!list.empty()) {
        count += list.size();
        lowest = std::min(lowest, list.front().first);
        highest = std::max(highest, list.back().first);
      }
    }
    if (!(lowest > 0.0) || !(highest <= std::numeric_limits<double>::max()) ||
        !sums_.open(bits(lowest), bits(highest), count)) {
      return false;
    }
    for (const auto& list : lists) {
      for (const auto& [balance, mass] : list) {
        sums_.add(bits(balance), mass);
      }
    }
    gathered.clear();
    sums_.hand_out([&](std::uint64_t pattern, double mass) {
      gathered.emplace_back(from_bits(pattern), mass);
    });
    return true;
  }

 private:
  static std::uint64_t bits(double value) noexcept {
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
  }

  static double from_bits(std::uint64_t pattern) noexcept {
    double value;
    std::memcpy(&value, &pattern, sizeof value);
    return value;
  }

  SlotSums sums_;
};

// The memory of a flow: its two layers and where it merges. Kept for the thread's next
// flow: a flow at huge balances fills some hundred kilobytes, and in memory the
// allocator had given back since the last one, touching its pages anew took as long as
// the flow itself. A flow borrows it in place and gives it back when it ends; a flow that
// finds it lent makes its own.
struct FlowStorage {
  Layer current;
  Layer next;
  std::vector<BalanceMass> red_scratch;
  std::vector<BalanceMass> black_scratch;
  std::vector<BalanceMass> scratch;
  BalanceSlots slots;
};
thread_local FlowStorage kept_storage;
thread_local bool kept_storage_lent = false;

class BorrowedStorage {
 public:
  BorrowedStorage() noexcept : borrowed_(!kept_storage_lent) { kept_storage_lent = true; }
  ~BorrowedStorage() {
    if (borrowed_) {
      kept_storage_lent = false;
    }
  }
  BorrowedStorage(const BorrowedStorage&) = delete;
  BorrowedStorage& operator=(const BorrowedStorage&) = delete;

  FlowStorage& storage() {
    if (borrowed_) {
      return kept_storage;
    }
    own_ = std::make_unique<FlowStorage>();
    return *own_;
  }

 private:
  bool borrowed_;
  std::unique_ptr<FlowStorage> own_;
};

// The two sorted lists as one, in `scratch` unless one of them is empty.
const std::vector<BalanceMass>& merged(const std::vector<BalanceMass>& a,
                                       const std::vector<BalanceMass>& b,
                                       std::vector<BalanceMass>& scratch) {
  if (b.empty()) {
    return a;
  }
  if (a.empty()) {
    return b;
  }
  scratch.resize(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), scratch.begin(), lower_balance);
  return scratch;
}

// Pushes the mass of each layer into the next with the simulator's arithmetic.
//
// Balances are doubles, so equal paths are merged only once a position's incoming mass
// is in order: its arriving lists are merged. Every step is a composition of monotone roundings,
// but a level position may still move the balance on an ignored zero (rounding a huge or non-finite
// balance need not return it, nor need adding a La Partage refund of nothing), so the ignored zeros
// there are followed one by one until the balance settles.
//
// The roundings are taken inline (`round_cents_inline`, the same bit for bit as
// `round_cents`): the balances of a position do not wait for each other, so the processor
// overlaps their roundings, where a call into the C library for each took a fifth of the
// flow's time at 1e15. A zero's refund is rounded once per position, and a position no
// run reaches is passed over before its stake is worked out.
//
// For the success probability alone, a balance that cannot reach the goal line any more
// is dropped. The literal roundings move a balance a little away from the sum of its
// stakes, so a balance is dropped only when even its best path, with every rounding
// taken at far more than its largest error, stays below the goal line.
class LiteralFlow {
 public:
  LiteralFlow(const RunParameters& parameters, const TableRules& table, OddsDetail detail,
              FlowStorage& storage)
      : parameters_(parameters),
        table_(table),
        detail_(detail),
        goal_line_(parameters.goal_line()),
        tally_(goal_line_, parameters.initial_balance, detail == OddsDetail::full),
        current_(&storage.current),
        next_(&storage.next),
        red_scratch_(storage.red_scratch),
        black_scratch_(storage.black_scratch),
        scratch_(storage.scratch),
        slots_(storage.slots) {
    // A flow that stopped on an exception may have left its layers full.
    for (Layer* layer : {current_, next_}) {
      for (Arrivals& stale : *layer) {
        stale.clear();
      }
    }
    if (detail_ == OddsDetail::success_only) {
      work_out_gains();
    }
  }

  ExactOdds run() {
    const double opening = round_opening_balance(parameters_.initial_balance);
    emit(1, 0, opening, 0.5, false, Arrivals::kRed);    // a red first result
    emit(0, 1, opening, 0.5, false, Arrivals::kBlack);  // a black first result
    for (int diagonal = 1; diagonal <= 2 * (kPlanSize - 1); ++diagonal) {
      std::swap(current_, next_);
      for (int line = std::max(0, diagonal - (kPlanSize - 1));
           line <= std::min(diagonal, kPlanSize - 1); ++line) {
        settle(line, diagonal - line, (*current_)[static_cast<std::size_t>(line)]);
      }
    }
    ExactOdds odds = tally_.result([](double balance) { return balance; });
    odds.balances_followed = followed_;
    return odds;
  }

 private:
  bool continues(double balance, double floor) const noexcept {
    return balance < goal_line_ && balance >= floor;
  }

  double stake_at(int line, int column) const noexcept {
    return stake_for(Plan{line, column, Colour::none}, parameters_.base_unit);
  }

  static std::size_t index(int line, int column) noexcept {
    return static_cast<std::size_t>(line * kPlanSize + column);
  }

  // Back from the last diagonal, the most a run at each position can still gain: a win
  // adds its stake, a loss takes it (less the half a La Partage zero gives back), a
  // level position's booking moves nothing; a stake the table refuses ends the run.
  void work_out_gains() noexcept {
    double largest_stake = 0.0;
    for (int diagonal = 2 * kPlanSize - 2; diagonal >= 1; --diagonal) {
      for (int line = std::max(0, diagonal - (kPlanSize - 1));
           line <= std::min(diagonal, kPlanSize - 1); ++line) {
        const int column = diagonal - line;
        const double stake = stake_at(line, column);
        largest_stake = std::max(largest_stake, std::fabs(stake));
        double& gain = gain_[index(line, column)];
        gain = 0.0;
        if (!table_.takes(stake)) {
          continue;
        }
        const double loss = table_.la_partage ? round_cents_inline(0.5 * stake) - stake : -stake;
        const auto side = [&](int lead, int to_line, int to_column) {
          const double change = lead > 0 ? stake : lead < 0 ? std::max(-stake, loss) : 0.0;
          const bool ends = to_line >= kPlanSize || to_column >= kPlanSize;
          return change + (ends ? 0.0 : gain_[index(to_line, to_column)]);
        };
        // std::max would pass a NaN gain over; a NaN stake keeps every balance.
        const double red = side(line - column, line + 1, column);
        const double black = side(column - line, line, column + 1);
        gain = std::isnan(red) || std::isnan(black) ? red + black : std::max({0.0, red, black});
      }
    }
    most_moved_ = 2 * 21 * largest_stake;
    // Where rounding repeats along every balance a run can reach, its largest move is
    // known, and a rounded balance stays where it is when rounded again: an ignored zero
    // then moves nothing. A run's at most 21 bookings each add or take a stake and round
    // twice, the four steps within half a spacing or the largest move each.
    const double opening = round_opening_balance(parameters_.initial_balance);
    const auto rounding = rounding_over_range(opening - most_moved_, opening + most_moved_);
    if (rounding && rounding->rounded_stay) {
      periodic_bound_ = 21 * (rounding->spacing + 2 * rounding->largest_move) +
                        2 * rounding->spacing + 1e-12 * most_moved_;
    }
  }

  // Whether a balance going on at a position may still reach the goal line: not when
  // even its best path, each booking's roundings taken at more than their largest error,
  // stays below it.
  //
  // A booking rounds twice or three times, each rounding within half a cent and a few
  // units in the last place of the balance. A level position stakes nothing, and below
  // 2^51 cents (2.2e13) a rounded balance comes back from rounding unmoved (100 times
  // it is within half a cent of its whole number of cents), so an ignored zero there
  // moves nothing: over a run's 21 bookings a quarter and 1e-13 of the magnitude (some
  // 450 units in the last place) are far more than the errors add up to. Above that an
  // ignored zero may move a balance again and again, up to some 2,000 roundings over a
  // run, each within half a cent and a few units in the last place: 16 and 4e-12 of the
  // magnitude are more than those. Where the roundings repeat along the reachable
  // balances, their own largest move bounds them instead, and no ignored zero moves.
  double error_bound(double balance) const noexcept {
    if (periodic_bound_) {
      return *periodic_bound_;
    }
    constexpr double kRoundingReturns = 2251799813685248.0 / 100.0;  // 2^51 cents
    const double magnitude = std::fabs(balance) + most_moved_;
    return magnitude < kRoundingReturns ? 0.25 + 1e-13 * magnitude : 16.0 + 4e-12 * magnitude;
  }

  bool may_reach_goal(int line, int column, double balance) const noexcept {
    return !(balance + gain_[index(line, column)] + error_bound(balance) < goal_line_);
  }

  // What a zero beating `stake` gives back: half of it at a La Partage table.
  double zero_refund(double stake) const noexcept {
    return table_.la_partage ? round_cents_inline(0.5 * stake) : 0.0;
  }

  // The balance after a placed stake lost to a zero, given the stake's `refund`.
  double after_zero(double placed, double refund) const noexcept {
    return table_.la_partage ? round_cents_inline(placed + refund) : placed;
  }

  // `refused` tells whether the table refuses the stake just booked, the run's final
  // stake if the booking ends the plan.
  // `list` is the list of the arrivals at (line, column) the balance joins.
  void emit(int line, int column, double balance, double mass, bool refused, int list) {
    if (line < kPlanSize && column < kPlanSize && !std::isnan(balance)) {
      (*next_)[static_cast<std::size_t>(line)].add(list, balance, mass);
    } else {
      emit_ending(line, column, balance, mass, refused);
    }
  }

  // A booking that ends the run: one side's eleventh result, or a NaN balance, which
  // fails the goal clause of the next loop test.
  void emit_ending(int line, int column, double balance, double mass, bool refused) {
    if (line >= kPlanSize || column >= kPlanSize) {
      tally_.finish(balance, balance, mass, EndReason::plan_end, refused);
    } else {
      tally_.finish(balance, balance, mass, EndReason::goal,
                    table_.refuses(stake_at(line, column)));
    }
  }

  void settle(int line, int column, Arrivals& arrivals) {
    // Most positions see no runs at huge balances, where every path ends on a few balances.
    if (std::all_of(arrivals.lists.begin(), arrivals.lists.end(),
                    [](const auto& list) { return list.empty(); })) {
      return;
    }
    const double stake = stake_at(line, column);
    const Position here{line,
                        column,
                        stake,
                        parameters_.continuation_floor(stake),
                        table_.cover_needed(stake),
                        zero_refund(stake),
                        table_.takes(stake),
                        table_.refuses(stake)};
    // Every list arrives in order unless an ignored zero moved a balance.
    const bool in_order = std::none_of(arrivals.unsorted.begin(), arrivals.unsorted.end(),
                                       [](bool unsorted) { return unsorted; });
    const std::vector<BalanceMass>& incoming =
        in_order && slots_.gather(arrivals.lists, scratch_) ? scratch_ : merged_lists(arrivals);
    for (std::size_t i = 0; i < incoming.size();) {
      const double balance = incoming[i].first;
      double mass = incoming[i].second;
      for (++i; i < incoming.size() && incoming[i].first == balance; ++i) {
        mass += incoming[i].second;
      }
      ++followed_;
      settle_one(here, balance, mass);
    }
    // Every position a layer books into is settled on the next diagonal, so the layers
    // are empty again when they swap.
    arrivals.clear();
  }

  // A position's arriving lists merged into one, in balance order.
  const std::vector<BalanceMass>& merged_lists(Arrivals& arrivals) {
    for (std::size_t list = 0; list < arrivals.lists.size(); ++list) {
      if (arrivals.unsorted[list]) {
        std::sort(arrivals.lists[list].begin(), arrivals.lists[list].end(), lower_balance);
      }
    }
    return merged(merged(arrivals.lists[0], arrivals.lists[1], red_scratch_),
                  merged(arrivals.lists[2], arrivals.lists[3], black_scratch_), scratch_);
  }

  // What a position does to the runs standing there, worked out once for all of them.
  struct Position {
    int line;
    int column;
    double stake;
    double floor;
    double cover_needed;
    double refund;
    bool taken;
    bool refused;
  };

  // The loop's tests and bookings for the runs standing at one balance of a position.
  void settle_one(const Position& here, double balance, double mass) {
    const int line = here.line;
    const int column = here.column;
    const double stake = here.stake;
    const double floor = here.floor;
    const double refund = here.refund;
    const bool refused = here.refused;
    {
      if (!continues(balance, floor)) {
        tally_.finish(balance, balance, mass, stopping_clause(balance, goal_line_, floor), refused);
      } else if (!here.taken) {
        tally_.finish(balance, balance, mass, EndReason::table_max, refused);
      } else if (here.cover_needed > balance) {
        tally_.finish(balance, balance, mass, EndReason::uncovered, refused);
      } else if (detail_ == OddsDetail::success_only && !may_reach_goal(line, column, balance)) {
        return;
      } else if (line == column) {
        level_pass(line, stake, refund, floor, here.cover_needed, refused, balance, mass);
      } else {
        tally_.pass(mass, 1.0, stake);
        const double placed = round_cents_inline(balance - stake);
        const double won = round_cents_inline(placed + 2 * stake);
        const bool red_covered = line > column;
        if (table_.la_partage) {
          // The losses on the other colour and on a zero reach the same position apart.
          const int lost_line = red_covered ? line : line + 1;
          const int lost_column = red_covered ? column + 1 : column;
          const int lost_list = red_covered ? Arrivals::kBlack : Arrivals::kRed;
          emit(red_covered ? line + 1 : line, red_covered ? column : column + 1, won,
               mass * kWinShare, refused, red_covered ? Arrivals::kRed : Arrivals::kBlack);
          emit(lost_line, lost_column, placed, mass * kWinShare, refused, lost_list);
          emit(lost_line, lost_column, after_zero(placed, refund), mass * kZeroShare, refused,
               lost_list + 1);
        } else {
          emit(line + 1, column, red_covered ? won : placed,
               mass * (red_covered ? kWinShare : kLossShare), refused, Arrivals::kRed);
          emit(line, column + 1, red_covered ? placed : won,
               mass * (red_covered ? kLossShare : kWinShare), refused, Arrivals::kBlack);
        }
      }
    }
  }

  // At a level position every booked result is a win of its own colour; a zero is
  // ignored and the loop is tested again with the balance after the placed stake.
  void level_pass(int line, double stake, double refund, double floor, double cover_needed,
                  bool refused, double balance, double mass) {
    while (true) {
      const double placed = round_cents_inline(balance - stake);
      const double won = round_cents_inline(placed + 2 * stake);
      const double ignored = after_zero(placed, refund);
      if (ignored == balance) {
        // Every later ignored zero repeats this pass exactly.
        tally_.pass(mass, kDrawsPerBookedResult, stake);
        emit(line + 1, line, won, mass / 2, refused, Arrivals::kRed);
        emit(line, line + 1, won, mass / 2, refused, Arrivals::kBlack);
        return;
      }
      tally_.pass(mass, 1.0, stake);
      emit(line + 1, line, won, mass * kWinShare, refused, Arrivals::kRed);
      emit(line, line + 1, won, mass * kWinShare, refused, Arrivals::kBlack);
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
      if (cover_needed > balance) {
        tally_.finish(balance, balance, mass, EndReason::uncovered, refused);
        return;
      }
    }
  }

  const RunParameters& parameters_;
  const TableRules& table_;
  OddsDetail detail_;
  double goal_line_;
  OddsTally<double> tally_;
  std::array<double, kPlanSize * kPlanSize> gain_{};
  double most_moved_ = 0.0;
  long long followed_ = 0;
  // The bound on the roundings' moves where they repeat along every reachable balance.
  std::optional<double> periodic_bound_;
  // The layers swap places from one diagonal to the next.
  Layer* current_;
  Layer* next_;
  // Where the arriving lists of a position are merged, reused from position to position.
  std::vector<BalanceMass>& red_scratch_;
  std::vector<BalanceMass>& black_scratch_;
  std::vector<BalanceMass>& scratch_;
  BalanceSlots& slots_;
};

}  // namespace

ExactOdds literal_odds(const RunParameters& parameters, const TableRules& table,
                       OddsDetail detail) {
  BorrowedStorage borrowed;
  return LiteralFlow(parameters, table, detail, borrowed.storage()).run();
}

}  // namespace quintara
