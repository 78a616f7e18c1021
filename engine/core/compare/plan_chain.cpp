#include "compare/plan_chain.hpp"

#include <cmath>
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "plan/rounding.hpp"

namespace quintara {

namespace {

// Balances and stakes in cents stay below 2^40, where a double's errors in one update
// are far below half a cent.
constexpr double kExactCents = 1099511627776.0;  // 2^40
// Plan memories above this many cannot be numbered in a state's key.
constexpr std::size_t kMostMemories = std::size_t{1} << 21;

std::int64_t to_cents(double amount) noexcept {
  return static_cast<std::int64_t>(std::nearbyint(amount * 100.0));
}

double cents_value(std::int64_t cents) noexcept {
  return static_cast<double>(cents) / 100.0;
}

struct MemoryHash {
  std::size_t operator()(const PlanMemory& memory) const noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (long long value : memory) {
      hash = (hash ^ static_cast<std::uint64_t>(value)) * 0x100000001b3ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 29));
  }
};

// The plan's memories, numbered as they are met, each with its stake in units and the
// numbers of the memories after a win and after a loss, worked out once when first asked.
class MemoryTable {
 public:
  explicit MemoryTable(const ClassicPlan& plan) : plan_(plan) {}

  std::uint32_t number(const PlanMemory& memory) {
    const auto [found, added] =
        numbers_.try_emplace(memory, static_cast<std::uint32_t>(entries_.size()));
    if (added) {
      entries_.push_back({memory, plan_.units(memory), kUnknown, kUnknown});
    }
    return found->second;
  }

  long long units(std::uint32_t memory) const { return entries_[memory].units; }

  std::uint32_t after_win(std::uint32_t memory) {
    if (entries_[memory].win == kUnknown) {
      const std::uint32_t next = number(plan_.after_win(entries_[memory].memory));
      entries_[memory].win = next;
    }
    return entries_[memory].win;
  }

  std::uint32_t after_loss(std::uint32_t memory) {
    if (entries_[memory].loss == kUnknown) {
      const std::uint32_t next = number(plan_.after_loss(entries_[memory].memory));
      entries_[memory].loss = next;
    }
    return entries_[memory].loss;
  }

  std::size_t size() const noexcept { return entries_.size(); }

 private:
  static constexpr std::uint32_t kUnknown = ~std::uint32_t{0};
  struct Entry {
    PlanMemory memory;
    long long units;
    std::uint32_t win;
    std::uint32_t loss;
  };
  const ClassicPlan& plan_;
  std::unordered_map<PlanMemory, std::uint32_t, MemoryHash> numbers_;
  std::vector<Entry> entries_;
};

// The index of each state met, by its key: open addressing with linear probing, twice as
// many slots as keys at most, since a chain meets hundreds of thousands of states and a
// node per state would cost more than the rest of the build.
class StateIndex {
 public:
  StateIndex() : slots_(kFirstSlots) {}

  // The index stored for `key`, and whether it was added now (with `index`).
  std::pair<std::int32_t, bool> insert(std::uint64_t key, std::int32_t index) {
    if (2 * (size_ + 1) > slots_.size()) {
      grow();
    }
    Slot& slot = find(key);
    if (slot.used) {
      return {slot.index, false};
    }
    slot = {key, index, true};
    ++size_;
    return {index, true};
  }

  // Sets the index of a key that `insert` has just added.
  void set(std::uint64_t key, std::int32_t index) { find(key).index = index; }

 private:
  static constexpr std::size_t kFirstSlots = std::size_t{1} << 10;
  struct Slot {
    std::uint64_t key = 0;
    std::int32_t index = 0;
    bool used = false;
  };

  Slot& find(std::uint64_t key) {
    // The product's top bits depend on every bit of the key, the memory's as the cents'.
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> shift_);
    while (slots_[at].used && slots_[at].key != key) {
      at = (at + 1) & mask;
    }
    return slots_[at];
  }

  void grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    --shift_;
    for (const Slot& slot : old) {
      if (slot.used) {
        find(slot.key) = slot;
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64 - 10;  // 64 less the bits of the number of slots, 2^10 at first
};

// Builds the chain breadth first from the start.
class ChainBuilder {
 public:
  ChainBuilder(const ClassicPlan& plan, const RunParameters& parameters, const TableRules& table,
               std::size_t max_states)
      : memories_(plan),
        plan_start_(plan.start()),
        parameters_(parameters),
        table_(table),
        goal_line_(parameters.goal_line()),
        max_states_(max_states) {}

  std::optional<PlanChain> build() {
    const std::int64_t opening = to_cents(round_opening_balance(parameters_.initial_balance));
    chain_.start = state(memories_.number(plan_start_), opening);
    while (!pending_.empty()) {
      if (chain_.stakes.size() > max_states_ || memories_.size() >= kMostMemories) {
        return std::nullopt;
      }
      const auto [memory, cents, index] = pending_.front();
      pending_.pop_front();
      const std::int64_t stake = to_cents(chain_.stakes[static_cast<std::size_t>(index)]);
      const std::int64_t zero =
          table_.la_partage
              ? -stake + to_cents(0.5 * chain_.stakes[static_cast<std::size_t>(index)])
              : -stake;
      const std::uint32_t won = memories_.after_win(memory);
      const std::uint32_t lost = memories_.after_loss(memory);
      const std::int32_t win = state(won, cents + stake);
      const std::int32_t loss = state(lost, cents - stake);
      const std::int32_t on_zero = table_.la_partage ? state(lost, cents + zero) : loss;
      chain_.successors[static_cast<std::size_t>(index)] = {win, loss, on_zero};
    }
    return std::move(chain_);
  }

 private:
  // The index of (memory, cents), a new going-on state queued or a new ending recorded.
  std::int32_t state(std::uint32_t memory, std::int64_t cents) {
    const std::uint64_t key =
        (std::uint64_t{memory} << 42) ^ static_cast<std::uint64_t>(cents + (std::int64_t{1} << 41));
    const auto [known, added] = indices_.insert(key, 0);
    if (!added) {
      return known;
    }
    const double balance = cents_value(cents);
    const double stake =
        round_cents(static_cast<double>(memories_.units(memory)) * parameters_.base_unit);
    const double floor = parameters_.continuation_floor(stake);
    if (balance < goal_line_ && balance >= floor && table_.takes(stake)) {
      const auto index = static_cast<std::int32_t>(chain_.stakes.size());
      chain_.stakes.push_back(stake);
      chain_.successors.push_back({});
      pending_.push_back({memory, cents, index});
      indices_.set(key, index);
      return index;
    }
    const auto ending = static_cast<std::int32_t>(chain_.ending_cents.size());
    chain_.ending_cents.push_back(cents);
    chain_.ending_reasons.push_back(stopping_clause(balance, goal_line_, floor));
    indices_.set(key, ~ending);
    return ~ending;
  }

  struct Pending {
    std::uint32_t memory;
    std::int64_t cents;
    std::int32_t index;
  };

  MemoryTable memories_;
  PlanMemory plan_start_;
  const RunParameters& parameters_;
  const TableRules& table_;
  double goal_line_;
  std::size_t max_states_;
  PlanChain chain_;
  StateIndex indices_;
  std::deque<Pending> pending_;
};

}  // namespace

bool compare_cents_are_exact(const RunParameters& parameters) noexcept {
  const double amounts[] = {parameters.base_unit, parameters.initial_balance, parameters.goal,
                            parameters.max_loss};
  for (double amount : amounts) {
    if (!std::isfinite(amount)) {
      return false;
    }
  }
  // A stake that the run places is at most the balance's room above the floor, the goal
  // and the loss limit together, so no balance passes the goal line or the floor by more;
  // one base unit more for a stake rounded up.
  const double reach = std::fabs(parameters.initial_balance) +
                       2 * (std::fabs(parameters.goal) + std::fabs(parameters.max_loss)) +
                       std::fabs(parameters.base_unit);
  return reach * 100.0 <= kExactCents;
}

std::optional<PlanChain> build_plan_chain(const ClassicPlan& plan, const RunParameters& parameters,
                                          const TableRules& table, std::size_t max_states) {
  if (!compare_cents_are_exact(parameters)) {
    throw std::invalid_argument("the amounts are too large for a comparison in whole cents");
  }
  if (!(round_cents(parameters.base_unit) > 0.0)) {
    throw std::invalid_argument("one base unit rounds to no stake, so no run would ever end");
  }
  return ChainBuilder(plan, parameters, table, max_states).build();
}

}  // namespace quintara
