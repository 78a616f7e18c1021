// The builder of state tables by diagonals, for any arithmetic of the runs' money: the
// cents tables' integer cents or the literal runs' doubles.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "simulation/play/plan_moves.hpp"
#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/state_table.hpp"

namespace quintara::state_table {

using Position = std::uint8_t;

// Where a result takes a going-on state before the states are numbered into rows: a
// going-on state's index, or -1 - k for the k-th ended balance.
using Target = std::int32_t;

// The runs arriving at one position from one position a booking before: the colours
// that lead there, and one of them. The plan sends each colour of a position to one
// place, and its winning and losing colours to different ones, so the colours arriving
// from one position all change its balances alike, and there are at most two of them:
// a zero beside the losing colour. `sent` names both, or one twice.
struct Arrival {
  Position from = 0;
  std::array<bool, 3> colours{};
  Colour colour = Colour::none;
  std::array<std::uint8_t, 2> sent{};
};

// What leads to one position: the arrivals from one line less, then from one column less.
struct Arrivals {
  std::array<Arrival, 2> from{};
  std::uint8_t count = 0;
};

// The arrivals at every position, from the plan's moves alone.
inline constexpr std::array<Arrivals, kPlanPositions> kArrivals = [] {
  std::array<Arrivals, kPlanPositions> arrivals{};
  for (int line = 0; line < kPlanSize; ++line) {
    for (int column = 0; column < kPlanSize; ++column) {
      Arrivals& to = arrivals[FastSimulator::at(line, column)];
      for (const bool on_line : {true, false}) {
        if ((on_line ? line : column) == 0) {
          continue;
        }
        const Position from =
            on_line ? FastSimulator::at(line - 1, column) : FastSimulator::at(line, column - 1);
        Arrival arrival{from, {}, Colour::none};
        bool arrives = false;
        for (std::size_t colour = 3; colour-- > 0;) {
          if (kPlanMoves[from][colour].next == FastSimulator::at(line, column)) {
            arrival.colours[colour] = true;
            arrival.colour = static_cast<Colour>(colour);
            arrives = true;
          }
        }
        if (arrives) {
          // A third colour would not compile: `sent` has room for two.
          std::size_t sent = 0;
          for (std::uint8_t colour = 0; colour < 3; ++colour) {
            if (arrival.colours[colour]) {
              arrival.sent[sent++] = colour;
            }
          }
          if (sent == 1) {
            arrival.sent[1] = arrival.sent[0];
          }
          to.from[to.count++] = arrival;
        }
      }
    }
  }
  return arrivals;
}();

// Whether the colours arriving at each position from one position before all win there,
// or all lose, as the arrivals above take for granted.
inline constexpr bool kArrivalsChangeAlike = [] {
  for (const Arrivals& arrivals : kArrivals) {
    for (std::uint8_t k = 0; k < arrivals.count; ++k) {
      const Arrival& arrival = arrivals.from[k];
      for (std::size_t colour = 0; colour < 3; ++colour) {
        if (arrival.colours[colour] &&
            kPlanMoves[arrival.from][colour].wins !=
                kPlanMoves[arrival.from][static_cast<std::size_t>(arrival.colour)].wins) {
          return false;
        }
      }
    }
  }
  return true;
}();
static_assert(kArrivalsChangeAlike);

// The ended balances seen so far, each once, in the order first seen; two balances are
// the same when `Arithmetic::bits` says so.
template <class Arithmetic>
class EndedBalances {
 public:
  using Balance = typename Arithmetic::Balance;

  EndedBalances() : slots_(std::size_t{1} << bits_, kEmpty) { balances_.reserve(64); }

  Target target_for(Balance balance) {
    if (2 * (balances_.size() + 1) > slots_.size()) {
      grow();
    }
    const std::uint64_t bits = Arithmetic::bits(balance);
    std::size_t slot = home(bits);
    while (slots_[slot] != kEmpty) {
      if (Arithmetic::bits(balances_[static_cast<std::size_t>(slots_[slot])]) == bits) {
        return -1 - slots_[slot];
      }
      slot = (slot + 1) & (slots_.size() - 1);
    }
    slots_[slot] = static_cast<std::int32_t>(balances_.size());
    balances_.push_back(balance);
    return -static_cast<Target>(balances_.size());
  }

  const std::vector<Balance>& balances() const { return balances_; }

 private:
  static constexpr std::int32_t kEmpty = -1;

  // Fibonacci hashing: the top bits of the balance's bits times 2^64 / golden ratio.
  std::size_t home(std::uint64_t bits) const {
    return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ull) >> (64 - bits_));
  }

  void grow() {
    ++bits_;
    slots_.assign(std::size_t{1} << bits_, kEmpty);
    for (std::size_t k = 0; k < balances_.size(); ++k) {
      std::size_t slot = home(Arithmetic::bits(balances_[k]));
      while (slots_[slot] != kEmpty) {
        slot = (slot + 1) & (slots_.size() - 1);
      }
      slots_[slot] = static_cast<std::int32_t>(k);
    }
  }

  int bits_ = 8;
  std::vector<std::int32_t> slots_;
  std::vector<Balance> balances_;
};

// Places for trivially copyable values that grow ahead of their use without filling
// the new room: the builders write every place before they read it.
template <class T>
class Room {
 public:
  explicit Room(std::size_t size) : values_(new T[size]), size_(size) {}

  T& operator[](std::size_t i) noexcept { return values_[i]; }
  const T& operator[](std::size_t i) const noexcept { return values_[i]; }
  T* data() noexcept { return values_.get(); }
  std::size_t size() const noexcept { return size_; }

  // At least `size` places, the first `kept` of them kept.
  void grow(std::size_t size, std::size_t kept) {
    if (size > size_) {
      const std::size_t room = std::max(size, 2 * size_);
      std::unique_ptr<T[]> values(new T[room]);
      std::copy_n(values_.get(), kept, values.get());
      values_ = std::move(values);
      size_ = room;
    }
  }

 private:
  std::unique_ptr<T[]> values_;
  std::size_t size_;
};

// The states that a builder collects, and their numbering into rows. The going-on
// states are the first `states` of `balances` and `nexts`, whose storage grows ahead.
template <class Arithmetic>
struct Collected {
  using Balance = typename Arithmetic::Balance;

  explicit Collected(const Arithmetic& money) : rules(money), balances(512), nexts(512) {}

  // The collected states numbered into rows, or nothing beyond `max_rows` rows.
  std::optional<StateTable> table(std::size_t max_rows) const {
    using Index = StateTable::Index;
    using Entry = StateTable::Entry;
    using Row = StateTable::Row;
    const std::vector<Balance>& finals = ended.balances();
    const std::size_t first_going_on = finals.size() + 1;
    const std::size_t rows = first_going_on + states;
    if (rows > std::min(max_rows, StateTable::kMaxRows)) {
      return std::nullopt;
    }

    // The ended rows that reach the goal come first, each kind in the order first seen.
    std::vector<Index> ended_rows(finals.size());
    Index reaching = 0;
    for (std::size_t k = 0; k < finals.size(); ++k) {
      reaching += rules.reached_goal(finals[k]) ? 1u : 0u;
    }
    Index next_reaching = 0;
    Index next_other = reaching;
    for (std::size_t k = 0; k < finals.size(); ++k) {
      ended_rows[k] = rules.reached_goal(finals[k]) ? next_reaching++ : next_other++;
    }
    const auto entry_for = [&](Target target) {
      if (target >= 0) {
        return Entry{first_going_on + static_cast<std::size_t>(target)} * sizeof(Row);
      }
      const Index row = ended_rows[static_cast<std::size_t>(-1 - target)];
      return Entry{row} * sizeof(Row) + (row < reaching
                                             ? StateTable::kEndsRun + StateTable::kReachesGoal
                                             : StateTable::kEndsRun);
    };

    StateTable table;
    table.goal_end_ = reaching;
    table.ended_end_ = static_cast<Index>(finals.size());
    table.rows_.resize(rows);
    table.balances_.resize(rows);
    const Row start_row{{table.start_entry(), entry_for(start[1]), entry_for(start[2])}};
    for (std::size_t k = 0; k < finals.size(); ++k) {
      table.rows_[ended_rows[k]] = start_row;
      table.balances_[ended_rows[k]] = Arithmetic::value(finals[k]);
    }
    table.rows_[table.start()] = start_row;
    table.balances_[table.start()] = Arithmetic::value(rules.opening());
    for (std::size_t i = 0; i < states; ++i) {
      Row& row = table.rows_[first_going_on + i];
      for (std::size_t colour = 0; colour < 3; ++colour) {
        row.next[colour] = entry_for(nexts[i][colour]);
      }
      table.balances_[first_going_on + i] = Arithmetic::value(balances[i]);
    }
    return table;
  }

  // Room for `count` states at least.
  void make_room(std::size_t count) {
    balances.grow(count, states);
    nexts.grow(count, states);
  }

  const Arithmetic& rules;
  std::uint32_t states = 0;
  Room<Balance> balances;
  Room<std::array<Target, 3>> nexts;
  EndedBalances<Arithmetic> ended;
  // Where a first red or black result takes a run, by colour index.
  std::array<Target, 3> start{};
};

// Collects the states diagonal by diagonal. Every booked result adds one to line + column
// and an ignored zero keeps the state, so the states of one diagonal are reached only
// from the one before. A position's states are kept in ascending balance; the colours
// arriving at a position from one position before change every balance there by the
// same rising function, so the runs arriving at a position are at most two sorted lists,
// merged in one pass that numbers each new state as it comes.
//
// `Arithmetic` is the money of the runs: its Balance, the opening one, the loop test, the
// balance after each result, and the `bits` that tell two balances apart. Where an
// ignored zero would change a balance, which the diagonals cannot hold, collecting fails.
template <class Arithmetic>
class Builder {
 public:
  using Balance = typename Arithmetic::Balance;

  Builder(const Arithmetic& rules, std::size_t max_states)
      : rules_(rules), max_states_(max_states), out_(rules) {}

  // False once there would be more than `max_states` going-on states, or where an
  // ignored zero would change a balance.
  bool collect() {
    for (Colour colour : {Colour::red, Colour::black}) {
      const Position position = FastSimulator::start_position(colour);
      const Balance opening = rules_.opening();
      if (rules_.goes_on(position, opening)) {
        first_[position] = out_.states;
        end_[position] = out_.states + 1;
        out_.start[static_cast<std::size_t>(colour)] = static_cast<Target>(out_.states);
        out_.balances[out_.states++] = opening;
      } else {
        out_.start[static_cast<std::size_t>(colour)] = out_.ended.target_for(opening);
      }
    }
    for (int diagonal = 1; diagonal <= kLastDiagonal; ++diagonal) {
      if (!settle_in_place(diagonal)) {
        return false;
      }
      if (diagonal < kLastDiagonal) {
        for_each_position(diagonal + 1, [&](Position position) { arrive(position); });
        if (out_.states > max_states_) {
          return false;
        }
      }
    }
    return true;
  }

  // The collected states numbered into rows, or nothing beyond `max_rows` rows.
  std::optional<StateTable> table(std::size_t max_rows) const { return out_.table(max_rows); }

  // The collected states merged into counting rows, or nothing beyond `max_rows` rows.
  // The classes found last, nearest the start, take the first rows.
  std::optional<CountingTable> counting_table(std::size_t max_rows) const {
    using Entry = StateTable::Entry;
    using Row = StateTable::Row;
    const std::size_t ended = out_.ended.balances().size();
    std::vector<std::uint32_t> leads_to(ended + out_.states);
    const std::uint32_t count = classify(leads_to);
    if (std::size_t{count} + 1 > std::min(max_rows, StateTable::kMaxRows)) {
      return std::nullopt;
    }
    // The entry for each class: an ending leads to the not-started row, row 0.
    std::vector<Entry> entries(kFirstClass + count);
    entries[kEndsShort] = StateTable::kEndsRun;
    entries[kEndsAtGoal] = StateTable::kEndsRun + StateTable::kReachesGoal;
    for (std::uint32_t k = 0; k < count; ++k) {
      entries[kFirstClass + k] = Entry{row_of_class(kFirstClass + k, count)} * sizeof(Row);
    }
    const auto entry_for = [&](Target target) { return entries[leads_to[slot_of(target, ended)]]; };

    CountingTable table;
    // Every ended balance collected is where some run ends.
    const auto at_goal = static_cast<std::size_t>(std::count(
        leads_to.begin(), leads_to.begin() + static_cast<std::ptrdiff_t>(ended), kEndsAtGoal));
    table.goal_in_reach_ = at_goal > 0;
    table.goal_certain_ = at_goal > 0 && at_goal == ended;
    table.rows_.resize(std::size_t{count} + 1);
    table.rows_[0] =
        Row{{CountingTable::start_entry(), entry_for(out_.start[1]), entry_for(out_.start[2])}};
    // Every state of a class writes the same row.
    for (std::uint32_t i = 0; i < out_.states; ++i) {
      Row& row = table.rows_[row_of_class(leads_to[ended + i], count)];
      for (std::size_t colour = 0; colour < 3; ++colour) {
        row.next[colour] = entry_for(out_.nexts[i][colour]);
      }
    }
    return table;
  }

 private:
  static constexpr int kLastDiagonal = 2 * (kPlanSize - 1);

  // What a result leads to, as a class of state: an ending without the goal or with it, the
  // state itself (an ignored zero), or a class of going-on states from kFirstClass on.
  static constexpr std::uint32_t kEndsShort = 0;
  static constexpr std::uint32_t kEndsAtGoal = 1;
  static constexpr std::uint32_t kKept = 2;
  static constexpr std::uint32_t kFirstClass = 3;

  // Where the class of `target` stands in a classify() result over `ended` ended balances:
  // the k-th ending's at ended - 1 - k, a going-on state's at ended plus its index.
  static std::size_t slot_of(Target target, std::size_t ended) noexcept {
    return target < 0 ? ended - static_cast<std::size_t>(-static_cast<std::int64_t>(target))
                      : ended + static_cast<std::size_t>(target);
  }

  static std::uint32_t row_of_class(std::uint32_t which, std::uint32_t count) noexcept {
    return count - (which - kFirstClass);
  }

  // Numbers the classes of alike states from kFirstClass and returns how many there are.
  // `leads_to` holds the class of every target, at the target plus the number of ended
  // balances: the endings' first, then the going-on states'.
  //
  // Walking the diagonals backwards, every result of a state leads to a class already
  // known. Alike states of a position are neighbours: every result moves the balances of
  // a position to one position, rising with them, or ends their runs, short of the goal
  // below a floor and at it above a line. Each position's classes are then runs of
  // neighbouring balances, and a position's results lead into them, as a balance rises,
  // in order, so a state is alike with the one above it or with none above it. (States of
  // different positions may be alike too, but rarely: (1, 100, 20, 100) has two such
  // pairs, whose rows cost less to keep than to look for.)
  std::uint32_t classify(std::vector<std::uint32_t>& leads_to) const {
    const std::vector<Balance>& finals = out_.ended.balances();
    const std::size_t ended = finals.size();
    for (std::size_t k = 0; k < ended; ++k) {
      leads_to[ended - 1 - k] = rules_.reached_goal(finals[k]) ? kEndsAtGoal : kEndsShort;
    }
    std::uint32_t* const going_on = leads_to.data() + ended;
    const auto class_of = [&](Target target) { return leads_to[slot_of(target, ended)]; };
    std::uint32_t next_class = kFirstClass;
    for (int diagonal = kLastDiagonal; diagonal >= 1; --diagonal) {
      for_each_position(diagonal, [&](Position position) {
        std::array<std::uint32_t, 3> above{};
        for (std::uint32_t i = end_[position]; i-- > first_[position];) {
          // A zero that keeps the state leads to it, not yet classed.
          going_on[i] = kKept;
          const std::array<Target, 3>& targets = out_.nexts[i];
          const std::array<std::uint32_t, 3> leads{class_of(targets[0]), class_of(targets[1]),
                                                   class_of(targets[2])};
          if (i + 1 == end_[position] || leads != above) {
            ++next_class;
            above = leads;
          }
          going_on[i] = next_class - 1;
        }
      });
    }
    return next_class - kFirstClass;
  }

  template <class Visit>
  static void for_each_position(int diagonal, Visit&& visit) {
    for (int line = std::max(0, diagonal - (kPlanSize - 1));
         line <= std::min(diagonal, kPlanSize - 1); ++line) {
      visit(FastSimulator::at(line, diagonal - line));
    }
  }

  // The targets that stay off the next diagonal: an ignored zero keeps the state, and a
  // booking past the plan's end ends the run. False where the zero would not keep it.
  bool settle_in_place(int diagonal) {
    bool kept = true;
    for_each_position(diagonal, [&](Position position) {
      for (std::size_t colour = 0; colour < 3; ++colour) {
        const Position next = kPlanMoves[position][colour].next;
        if (next != position && next != FastSimulator::kExhausted) {
          continue;
        }
        for (std::uint32_t i = first_[position]; i < end_[position]; ++i) {
          const Balance after =
              rules_.after(position, static_cast<Colour>(colour), out_.balances[i]);
          if (next == position) {
            kept = kept && Arithmetic::bits(after) == Arithmetic::bits(out_.balances[i]);
            out_.nexts[i][colour] = static_cast<Target>(i);
          } else {
            out_.nexts[i][colour] = out_.ended.target_for(after);
          }
        }
      }
    });
    return kept;
  }

  // Merges the runs arriving at `position` from the diagonal before, in ascending
  // balance. Each arrival's balances are worked out first, in a loop of their own, so
  // that the merge itself only compares, picks and counts; it keeps its places in locals
  // rather than in members, whose stores its next pick would wait for.
  void arrive(Position position) {
    const Arrivals& arrivals = kArrivals[position];
    const Arrival none{};
    const Arrival& a = arrivals.count > 0 ? arrivals.from[0] : none;
    const Arrival& b = arrivals.count > 1 ? arrivals.from[1] : none;
    const std::uint32_t a_first = arrivals.count > 0 ? first_[a.from] : 0;
    const std::uint32_t a_count = arrivals.count > 0 ? end_[a.from] - a_first : 0;
    const std::uint32_t b_first = arrivals.count > 1 ? first_[b.from] : 0;
    const std::uint32_t b_count = arrivals.count > 1 ? end_[b.from] - b_first : 0;
    out_.make_room(out_.states + a_count + b_count);
    arriving_.grow(a_count + b_count, 0);
    Balance* const a_balances = arriving_.data();
    Balance* const b_balances = a_balances + a_count;
    for (std::uint32_t k = 0; k < a_count; ++k) {
      a_balances[k] = rules_.after(a.from, a.colour, out_.balances[a_first + k]);
    }
    for (std::uint32_t k = 0; k < b_count; ++k) {
      b_balances[k] = rules_.after(b.from, b.colour, out_.balances[b_first + k]);
    }

    Merge merge{position, out_.states, out_.states, Balance{}};
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    while (i < a_count && j < b_count) {
      if (b_balances[j] < a_balances[i]) {
        point(b, b_first + j, take(merge, b_balances[j]));
        ++j;
      } else {
        point(a, a_first + i, take(merge, a_balances[i]));
        ++i;
      }
    }
    for (; i < a_count; ++i) {
      point(a, a_first + i, take(merge, a_balances[i]));
    }
    for (; j < b_count; ++j) {
      point(b, b_first + j, take(merge, b_balances[j]));
    }
    first_[position] = merge.first;
    end_[position] = merge.states;
    out_.states = merge.states;
  }

  // The position being merged, its first state, the count of all states so far, and the
  // balance of the latest one.
  struct Merge {
    Position position;
    std::uint32_t first;
    std::uint32_t states;
    Balance latest;
  };

  // The target for a run arriving with `balance`, in ascending order of balance: a new
  // state unless it has the balance of the latest one.
  Target take(Merge& merge, Balance balance) {
    if (!rules_.goes_on(merge.position, balance)) {
      return out_.ended.target_for(balance);
    }
    if (merge.states == merge.first ||
        Arithmetic::bits(balance) != Arithmetic::bits(merge.latest)) {
      out_.balances[merge.states++] = balance;
      merge.latest = balance;
    }
    return static_cast<Target>(merge.states - 1);
  }

  // Sends the colours of `arrival` from its state `state` to `target`: two stores and no
  // branch, where a branch per colour is missed as often as the arrivals alternate.
  void point(const Arrival& arrival, std::uint32_t state, Target target) {
    out_.nexts[state][arrival.sent[0]] = target;
    out_.nexts[state][arrival.sent[1]] = target;
  }

  const Arithmetic& rules_;
  std::size_t max_states_;
  Collected<Arithmetic> out_;
  // The balances arriving at the position being merged.
  Room<Balance> arriving_{512};
  // The states of each position: indices first_ to end_.
  std::array<std::uint32_t, kPlanPositions> first_{};
  std::array<std::uint32_t, kPlanPositions> end_{};
};

// The rows of `Table` (a StateTable or a CountingTable) for the runs in `money`'s
// arithmetic, or nothing where their states cannot be collected within `max_rows` (at most
// StateTable::kMaxRows) or do not fit that many rows.
template <class Table, class Arithmetic>
std::optional<Table> build(const Arithmetic& money, std::size_t max_rows) {
  max_rows = std::min(max_rows, StateTable::kMaxRows);
  Builder<Arithmetic> builder(money, max_rows);
  if (!builder.collect()) {
    return std::nullopt;
  }
  if constexpr (std::is_same_v<Table, CountingTable>) {
    return builder.counting_table(max_rows);
  } else {
    return builder.table(max_rows);
  }
}

}  // namespace quintara::state_table
