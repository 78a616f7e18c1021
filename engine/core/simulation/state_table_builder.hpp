// The builder of state tables by diagonals, for any arithmetic of the runs' money: the
// cents tables' integer cents or the literal runs' doubles.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "simulation/state_table.hpp"

namespace quintara::state_table {

using Position = std::uint8_t;

inline constexpr std::array<Colour, 3> kColours{Colour::none, Colour::red, Colour::black};

// Where a result takes a going-on state before the states are numbered into rows: a
// going-on state's index, or -1 - k for the k-th ended balance.
using Target = std::int32_t;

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

// Collects the states diagonal by diagonal. Every booked result adds one to line + column
// and an ignored zero keeps the state, so the states of one diagonal are reached only
// from the one before. A position's states are kept in ascending balance; the results
// that lead from one position to the next with the same `move` change every balance
// there by the same rising function, so the runs arriving at a position are a few sorted
// lists, merged in one pass that numbers each new state as it comes.
//
// `Arithmetic` is the money of the runs: its Balance, the opening one, the loop test, the
// next position and the balance after each result, a `move` key that is the same for two
// results from one position only when they change balances alike, and the `bits` that
// tell two balances apart. Where an ignored zero would change a balance, which the
// diagonals cannot hold, collecting fails.
template <class Arithmetic>
class Builder {
 public:
  using Balance = typename Arithmetic::Balance;

  Builder(const Arithmetic& rules, std::size_t max_states)
      : rules_(rules), max_states_(max_states) {
    balances_.reserve(512);
    nexts_.reserve(512);
  }

  // False once there would be more than `max_states` going-on states, or where an
  // ignored zero would change a balance.
  bool collect() {
    for (Colour colour : {Colour::red, Colour::black}) {
      const Position position = FastSimulator::start_position(colour);
      const Balance opening = rules_.opening();
      if (rules_.goes_on(position, opening)) {
        first_[position] = static_cast<std::uint32_t>(balances_.size());
        count_[position] = 1;
        start_[static_cast<std::size_t>(colour)] = static_cast<Target>(balances_.size());
        add_state(opening);
      } else {
        start_[static_cast<std::size_t>(colour)] = ended_.target_for(opening);
      }
    }
    for (int diagonal = 1; diagonal <= 2 * (kPlanSize - 1); ++diagonal) {
      if (!settle_in_place(diagonal) || (diagonal < 2 * (kPlanSize - 1) && !arrive(diagonal + 1))) {
        return false;
      }
    }
    return true;
  }

  // The collected states numbered into rows, or nothing beyond `max_rows` rows.
  std::optional<StateTable> table(std::size_t max_rows) const {
    using Index = StateTable::Index;
    using Entry = StateTable::Entry;
    using Row = StateTable::Row;
    const std::vector<Balance>& ended = ended_.balances();
    const std::size_t first_going_on = ended.size() + 1;
    const std::size_t rows = first_going_on + balances_.size();
    if (rows > std::min(max_rows, StateTable::kMaxRows)) {
      return std::nullopt;
    }

    // The ended rows that reach the goal come first, each kind in the order first seen.
    std::vector<Index> ended_rows(ended.size());
    Index reaching = 0;
    for (std::size_t k = 0; k < ended.size(); ++k) {
      reaching += rules_.reached_goal(ended[k]) ? 1u : 0u;
    }
    Index next_reaching = 0;
    Index next_other = reaching;
    for (std::size_t k = 0; k < ended.size(); ++k) {
      ended_rows[k] = rules_.reached_goal(ended[k]) ? next_reaching++ : next_other++;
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
    table.ended_end_ = static_cast<Index>(ended.size());
    table.rows_.resize(rows);
    table.balances_.resize(rows);
    const Row start_row{{table.start_entry(), entry_for(start_[1]), entry_for(start_[2])}};
    for (std::size_t k = 0; k < ended.size(); ++k) {
      table.rows_[ended_rows[k]] = start_row;
      table.balances_[ended_rows[k]] = Arithmetic::value(ended[k]);
    }
    table.rows_[table.start()] = start_row;
    table.balances_[table.start()] = Arithmetic::value(rules_.opening());
    for (std::size_t i = 0; i < balances_.size(); ++i) {
      Row& row = table.rows_[first_going_on + i];
      for (std::size_t colour = 0; colour < 3; ++colour) {
        row.next[colour] = entry_for(nexts_[i][colour]);
      }
      table.balances_[first_going_on + i] = Arithmetic::value(balances_[i]);
    }
    return table;
  }

 private:
  // The results leading from one position to the next that change every state there by
  // the same `move`, one of them `colour`, and the balance that the next state to merge
  // arrives with. Filled in when found, so left uninitialised until then.
  struct Stream {
    std::int64_t move;
    std::uint32_t next;  // the next state of `from` to merge
    std::uint32_t end;
    std::array<bool, 3> colours;
    Position from;
    Colour colour;
    Balance head;
  };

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
      for (Colour colour : kColours) {
        const Position next = rules_.next(position, colour);
        if (next != position && next != FastSimulator::kExhausted) {
          continue;
        }
        for (std::uint32_t i = first_[position]; i < first_[position] + count_[position]; ++i) {
          const Balance after = rules_.after(position, colour, balances_[i]);
          if (next == position) {
            kept = kept && Arithmetic::bits(after) == Arithmetic::bits(balances_[i]);
            nexts_[i][static_cast<std::size_t>(colour)] = static_cast<Target>(i);
          } else {
            nexts_[i][static_cast<std::size_t>(colour)] = ended_.target_for(after);
          }
        }
      }
    });
    return kept;
  }

  // Merges the runs arriving at each position of `diagonal` from the one before.
  bool arrive(int diagonal) {
    bool fits = true;
    for_each_position(diagonal, [&](Position position) {
      std::array<Stream, 6> streams;
      std::size_t count = 0;
      const int line = position / kPlanSize;
      const int column = position % kPlanSize;
      // The positions one booking before: one line less, one column less.
      for (const bool on_line : {true, false}) {
        if ((on_line ? line : column) == 0) {
          continue;
        }
        const Position from =
            on_line ? FastSimulator::at(line - 1, column) : FastSimulator::at(line, column - 1);
        for (Colour colour : kColours) {
          if (rules_.next(from, colour) != position || count_[from] == 0) {
            continue;
          }
          const std::int64_t move = rules_.move(from, colour);
          Stream* same = nullptr;
          for (std::size_t k = 0; k < count; ++k) {
            if (streams[k].from == from && streams[k].move == move) {
              same = &streams[k];
            }
          }
          if (same == nullptr) {
            same = &streams[count++];
            *same = {move, first_[from], first_[from] + count_[from], {}, from, colour, {}};
            same->head = arriving(*same, same->next);
          }
          same->colours[static_cast<std::size_t>(colour)] = true;
        }
      }
      first_[position] = static_cast<std::uint32_t>(balances_.size());
      count_[position] = 0;
      if (count <= 2) {
        Stream none{};
        merge_pair(position, count > 0 ? streams[0] : none, count > 1 ? streams[1] : none);
        fits = fits && balances_.size() <= max_states_;
        return;
      }
      for (;;) {
        Stream* lowest = nullptr;
        for (std::size_t k = 0; k < count; ++k) {
          Stream& stream = streams[k];
          if (stream.next < stream.end && (lowest == nullptr || stream.head < lowest->head)) {
            lowest = &stream;
          }
        }
        if (lowest == nullptr) {
          break;
        }
        point(*lowest, lowest->next, take(position, lowest->head));
        if (++lowest->next < lowest->end) {
          lowest->head = arriving(*lowest, lowest->next);
        }
      }
      fits = fits && balances_.size() <= max_states_;
    });
    return fits;
  }

  // Two streams or fewer, as at nearly every position, merged with their places and
  // heads held in locals rather than in the streams, whose stores the next pick would
  // wait for.
  void merge_pair(Position position, const Stream& first, const Stream& second) {
    std::uint32_t a = first.next;
    std::uint32_t b = second.next;
    Balance head_a = first.head;
    Balance head_b = second.head;
    while (a < first.end && b < second.end) {
      if (head_b < head_a) {
        point(second, b, take(position, head_b));
        if (++b < second.end) {
          head_b = arriving(second, b);
        }
      } else {
        point(first, a, take(position, head_a));
        if (++a < first.end) {
          head_a = arriving(first, a);
        }
      }
    }
    for (; a < first.end; ++a) {
      point(first, a, take(position, arriving(first, a)));
    }
    for (; b < second.end; ++b) {
      point(second, b, take(position, arriving(second, b)));
    }
  }

  // Sends the results of `stream` from its state `state` to `target`.
  void point(const Stream& stream, std::uint32_t state, Target target) {
    for (std::size_t colour = 0; colour < 3; ++colour) {
      if (stream.colours[colour]) {
        nexts_[state][colour] = target;
      }
    }
  }

  void add_state(Balance balance) {
    balances_.push_back(balance);
    nexts_.emplace_back();
  }

  // The balance that the state `state` of `stream` arrives with.
  Balance arriving(const Stream& stream, std::uint32_t state) const {
    return rules_.after(stream.from, stream.colour, balances_[state]);
  }

  // The target for a run arriving at `position` with `balance`, in ascending order of
  // balance.
  Target take(Position position, Balance balance) {
    if (!rules_.goes_on(position, balance)) {
      return ended_.target_for(balance);
    }
    if (count_[position] == 0 || Arithmetic::bits(balances_.back()) != Arithmetic::bits(balance)) {
      add_state(balance);
      ++count_[position];
    }
    return static_cast<Target>(balances_.size() - 1);
  }

  const Arithmetic& rules_;
  std::size_t max_states_;
  std::vector<Balance> balances_;
  std::vector<std::array<Target, 3>> nexts_;
  EndedBalances<Arithmetic> ended_;
  std::array<std::uint32_t, kPlanSize * kPlanSize> first_{};
  std::array<std::uint32_t, kPlanSize * kPlanSize> count_{};
  std::array<Target, 3> start_{};
};

}  // namespace quintara::state_table
