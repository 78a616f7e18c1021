#include "simulation/state_table.hpp"

#include <algorithm>

namespace quintara {

namespace {

using Position = std::uint8_t;

constexpr std::array<Colour, 3> kColours{Colour::none, Colour::red, Colour::black};

using Target = StateTable::Target;

// A state at which a run goes on, and where each result colour takes it.
struct GoingOn {
  std::int64_t cents = 0;
  std::array<Target, 3> next{};
};

// The ended balances seen so far, each once, in the order first seen.
class EndedBalances {
 public:
  EndedBalances() : slots_(std::size_t{1} << bits_, kEmpty) {}

  Target target_for(std::int64_t cents) {
    if (2 * (balances_.size() + 1) > slots_.size()) {
      grow();
    }
    std::size_t slot = home(cents);
    while (slots_[slot] != kEmpty) {
      if (balances_[static_cast<std::size_t>(slots_[slot])] == cents) {
        return -1 - slots_[slot];
      }
      slot = (slot + 1) & (slots_.size() - 1);
    }
    slots_[slot] = static_cast<std::int32_t>(balances_.size());
    balances_.push_back(cents);
    return -static_cast<Target>(balances_.size());
  }

  const std::vector<std::int64_t>& balances() const { return balances_; }

 private:
  static constexpr std::int32_t kEmpty = -1;

  // Fibonacci hashing: the top bits of the balance times 2^64 / golden ratio.
  std::size_t home(std::int64_t cents) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(cents) * 0x9e3779b97f4a7c15ull) >>
                                    (64 - bits_));
  }

  void grow() {
    ++bits_;
    slots_.assign(std::size_t{1} << bits_, kEmpty);
    for (std::size_t k = 0; k < balances_.size(); ++k) {
      std::size_t slot = home(balances_[k]);
      while (slots_[slot] != kEmpty) {
        slot = (slot + 1) & (slots_.size() - 1);
      }
      slots_[slot] = static_cast<std::int32_t>(k);
    }
  }

  int bits_ = 8;
  std::vector<std::int32_t> slots_;
  std::vector<std::int64_t> balances_;
};

// Collects the states diagonal by diagonal. Every booked result adds one to line + column
// and an ignored zero keeps the state, so the states of one diagonal are reached only
// from the one before. A position's states are kept in ascending balance; the results
// that lead from one position to the next move every balance there by the same change,
// so the runs arriving at a position are a few sorted lists, merged in one pass that
// numbers each new state as it comes.
class Builder {
 public:
  Builder(const FastSimulator& rules, std::size_t max_states)
      : rules_(rules), max_states_(max_states) {
    states_.reserve(512);
  }

  // False once there would be more than `max_states` going-on states.
  bool collect() {
    for (Colour colour : {Colour::red, Colour::black}) {
      const Position position = FastSimulator::start_position(colour);
      const std::int64_t opening = rules_.opening_cents();
      if (rules_.goes_on(position, opening)) {
        first_[position] = static_cast<std::uint32_t>(states_.size());
        count_[position] = 1;
        start_[static_cast<std::size_t>(colour)] = static_cast<Target>(states_.size());
        add_state(opening);
      } else {
        start_[static_cast<std::size_t>(colour)] = ended_.target_for(opening);
      }
    }
    for (int diagonal = 1; diagonal <= 2 * (kPlanSize - 1); ++diagonal) {
      settle_in_place(diagonal);
      if (diagonal < 2 * (kPlanSize - 1) && !arrive(diagonal + 1)) {
        return false;
      }
    }
    return true;
  }

  const std::vector<GoingOn>& states() const { return states_; }
  const std::vector<std::int64_t>& ended() const { return ended_.balances(); }
  // Where a first red or black result takes a run, by colour index.
  Target start(Colour colour) const { return start_[static_cast<std::size_t>(colour)]; }

 private:
  // The results leading from one position to the next that move every state there by the
  // same `change`. Filled in when found, so left uninitialised until then.
  struct Stream {
    std::int64_t change;
    std::uint32_t next;  // the next state of `from` to merge
    std::uint32_t end;
    std::array<bool, 3> colours;
    Position from;
  };

  template <class Visit>
  static void for_each_position(int diagonal, Visit&& visit) {
    for (int line = std::max(0, diagonal - (kPlanSize - 1));
         line <= std::min(diagonal, kPlanSize - 1); ++line) {
      visit(FastSimulator::at(line, diagonal - line));
    }
  }

  // The targets that stay off the next diagonal: an ignored zero keeps the state, and a
  // booking past the plan's end ends the run.
  void settle_in_place(int diagonal) {
    for_each_position(diagonal, [&](Position position) {
      for (Colour colour : kColours) {
        const FastSimulator::Step& step = rules_.step(position, colour);
        if (step.next != position && step.next != FastSimulator::kExhausted) {
          continue;
        }
        for (std::uint32_t i = first_[position]; i < first_[position] + count_[position]; ++i) {
          states_[i].next[static_cast<std::size_t>(colour)] =
              step.next == position ? static_cast<Target>(i)
                                    : ended_.target_for(states_[i].cents + step.change);
        }
      }
    });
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
          const FastSimulator::Step& step = rules_.step(from, colour);
          if (step.next != position || count_[from] == 0) {
            continue;
          }
          Stream* same = nullptr;
          for (std::size_t k = 0; k < count; ++k) {
            if (streams[k].from == from && streams[k].change == step.change) {
              same = &streams[k];
            }
          }
          if (same == nullptr) {
            same = &streams[count++];
            *same = {step.change, first_[from], first_[from] + count_[from], {}, from};
          }
          same->colours[static_cast<std::size_t>(colour)] = true;
        }
      }
      first_[position] = static_cast<std::uint32_t>(states_.size());
      count_[position] = 0;
      for (;;) {
        Stream* lowest = nullptr;
        for (std::size_t k = 0; k < count; ++k) {
          Stream& stream = streams[k];
          if (stream.next < stream.end &&
              (lowest == nullptr || cents_next(stream) < cents_next(*lowest))) {
            lowest = &stream;
          }
        }
        if (lowest == nullptr) {
          break;
        }
        const Target target = take(position, cents_next(*lowest));
        for (std::size_t colour = 0; colour < 3; ++colour) {
          if (lowest->colours[colour]) {
            states_[lowest->next].next[colour] = target;
          }
        }
        ++lowest->next;
      }
      fits = fits && states_.size() <= max_states_;
    });
    return fits;
  }

  void add_state(std::int64_t cents) { states_.emplace_back().cents = cents; }

  std::int64_t cents_next(const Stream& stream) const {
    return states_[stream.next].cents + stream.change;
  }

  // The target for a run arriving at `position` with `cents`, in ascending order of cents.
  Target take(Position position, std::int64_t cents) {
    if (!rules_.goes_on(position, cents)) {
      return ended_.target_for(cents);
    }
    if (count_[position] == 0 || states_.back().cents != cents) {
      add_state(cents);
      ++count_[position];
    }
    return static_cast<Target>(states_.size() - 1);
  }

  const FastSimulator& rules_;
  std::size_t max_states_;
  std::vector<GoingOn> states_;
  EndedBalances ended_;
  std::array<std::uint32_t, kPlanSize * kPlanSize> first_{};
  std::array<std::uint32_t, kPlanSize * kPlanSize> count_{};
  std::array<Target, 3> start_{};
};

}  // namespace

std::optional<StateTable> StateTable::build(const FastSimulator& rules, std::size_t max_rows) {
  max_rows = std::min(max_rows, kMaxRows);
  Builder builder(rules, max_rows);
  if (!builder.collect()) {
    return std::nullopt;
  }
  Collected collected;
  const auto value = [](std::int64_t cents) { return static_cast<double>(cents) / 100.0; };
  collected.going_on.reserve(builder.states().size());
  collected.going_on_balances.reserve(builder.states().size());
  collected.ended_balances.reserve(builder.ended().size());
  collected.ended_reached_goal.reserve(builder.ended().size());
  for (const GoingOn& state : builder.states()) {
    collected.going_on.push_back(state.next);
    collected.going_on_balances.push_back(value(state.cents));
  }
  for (std::int64_t cents : builder.ended()) {
    collected.ended_balances.push_back(value(cents));
    collected.ended_reached_goal.push_back(rules.reached_goal(cents));
  }
  collected.start = {0, builder.start(Colour::red), builder.start(Colour::black)};
  collected.opening = value(rules.opening_cents());
  return number(collected, max_rows);
}

std::optional<StateTable> StateTable::number(const Collected& collected, std::size_t max_rows) {
  const std::size_t ended = collected.ended_balances.size();
  const std::size_t first_going_on = ended + 1;
  if (first_going_on + collected.going_on.size() > std::min(max_rows, kMaxRows)) {
    return std::nullopt;
  }

  // The ended rows that reach the goal come first, each kind in the order first seen.
  const auto reaching = static_cast<std::size_t>(
      std::count(collected.ended_reached_goal.begin(), collected.ended_reached_goal.end(), true));
  std::vector<Index> ended_rows(ended);
  std::size_t next_reaching = 0;
  std::size_t next_other = reaching;
  for (std::size_t k = 0; k < ended; ++k) {
    ended_rows[k] =
        static_cast<Index>(collected.ended_reached_goal[k] ? next_reaching++ : next_other++);
  }

  StateTable table;
  table.goal_end_ = static_cast<Index>(reaching);
  table.ended_end_ = static_cast<Index>(ended);
  table.rows_.resize(first_going_on + collected.going_on.size());
  table.balances_.resize(table.rows_.size());

  const auto target_entry = [&](Target target) {
    if (target >= 0) {
      return Entry{first_going_on + static_cast<std::size_t>(target)} * sizeof(Row);
    }
    const Index row = ended_rows[static_cast<std::size_t>(-1 - target)];
    return Entry{row} * sizeof(Row) + (row < reaching ? kEndsRun + kReachesGoal : kEndsRun);
  };

  const Row start_row{
      {table.start_entry(), target_entry(collected.start[1]), target_entry(collected.start[2])}};
  for (std::size_t k = 0; k < ended; ++k) {
    table.rows_[ended_rows[k]] = start_row;
    table.balances_[ended_rows[k]] = collected.ended_balances[k];
  }
  table.rows_[table.start()] = start_row;
  table.balances_[table.start()] = collected.opening;
  for (std::size_t i = 0; i < collected.going_on.size(); ++i) {
    Row& row = table.rows_[first_going_on + i];
    for (std::size_t colour = 0; colour < 3; ++colour) {
      row.next[colour] = target_entry(collected.going_on[i][colour]);
    }
    table.balances_[first_going_on + i] = collected.going_on_balances[i];
  }
  return table;
}

}  // namespace quintara
