#include "simulation/runs/interleaved_runs.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "simulation/tables/three_step_table.hpp"
#include "simulation/tables/two_step_table.hpp"

namespace quintara {

namespace {

using Entry = StateTable::Entry;

// Eight lanes and their two sums fill the processor's general registers.
constexpr unsigned kLanes = 8;
// Steps per refill of the results: 24 whole rounds of the wheel, which its widest kernel
// splits two at a time, and a whole number of groups of two or three steps; a longer
// block spreads the refill's own cost over more steps. Each sum adds up the entries of
// four lanes: their offsets pile up in its low half, their counts in the 16-bit fields of
// its high half, and a lane ends at most one run per step.
constexpr std::size_t kBlockSteps = 96;
constexpr std::size_t kBlock = kBlockSteps * kLanes;
static_assert(kBlockSteps * kLanes / 2 <= 0xFFFF, "16 bits of a sum count the endings of a block");
static_assert(kBlockSteps % 6 == 0 && kBlockSteps * kLanes % SplitSpinGenerator::kRoundResults == 0,
              "a block is whole groups of steps and whole rounds of the wheel");
static_assert(kBlockSteps * kLanes / 2 * StateTable::kMaxRows *
                      std::max({sizeof(StateTable::Row), sizeof(TwoStepTable::Row),
                                sizeof(ThreeStepTable::Row)}) <
                  (std::uint64_t{1} << 32),
              "the offsets summed in a block stay within the low half");

// The wheel writes each result as the byte offset of its colour's entry within a row.
constexpr SplitSpinGenerator::Codes kEntryOffsets = [] {
  SplitSpinGenerator::Codes offsets{};
  for (std::size_t result = 0; result < offsets.size(); ++result) {
    offsets[result] = static_cast<std::uint8_t>(kColourIndex[result] * sizeof(Entry));
  }
  return offsets;
}();

// The entry that a result, given as its entry offset, leads to from the row of `entry`.
inline Entry step(const unsigned char* rows, Entry entry, std::uint8_t entry_offset) noexcept {
  Entry next;
  std::memcpy(&next, rows + entry_offset + StateTable::offset_of(entry), sizeof next);
  return next;
}

// Steps every lane `steps` times over `rows`, the lanes' codes for each step coming one
// after another, and adds the entries passed into the lanes' sums.
inline void walk(const unsigned char* rows, std::array<Entry, kLanes>& entries,
                 std::array<Entry, 2>& sums, const std::uint8_t* codes,
                 std::size_t steps) noexcept {
  for (std::size_t s = 0; s < steps; ++s, codes += kLanes) {
    for (unsigned lane = 0; lane < kLanes; ++lane) {
      entries[lane] = step(rows, entries[lane], codes[lane]);
      sums[lane / 4] += entries[lane];
    }
  }
}

// The codes of `count` groups of steps for a walk over rows of several results, where
// the entry for the colours a, b (and c) of two (three) results comes 3 * a + b
// (9 * a + 3 * b + c) entries into a row: the steps' entry offsets weighted so, for all
// eight lanes in one 64-bit word, since no byte of it reaches a carry.
static_assert(kLanes == sizeof(std::uint64_t), "a word holds the codes of one step");
static_assert(sizeof(TwoStepTable::Row) == 9 * sizeof(Entry), "rows of three by three entries");
static_assert(sizeof(ThreeStepTable::Row) == 27 * sizeof(Entry),
              "rows of three by three by three entries");
static_assert((9 + 3 + 1) * 2 * sizeof(Entry) < 256, "a group's offset fits in its byte");
template <unsigned Steps>
inline void group_codes(const std::uint8_t* codes, std::size_t count, std::uint8_t* out) noexcept {
  static_assert(Steps == 2 || Steps == 3, "groups of two or three steps");
  for (std::size_t k = 0; k < count; ++k, codes += Steps * kLanes, out += kLanes) {
    std::uint64_t group = 0;
    for (unsigned s = 0; s < Steps; ++s) {
      std::uint64_t step_codes;
      std::memcpy(&step_codes, codes + s * kLanes, sizeof step_codes);
      group = 3 * group + step_codes;
    }
    std::memcpy(out, &group, sizeof group);
  }
}

// The memory of the wide rows, kept for the thread's next count: rows of up to 110 KB
// in fresh memory would have their pages touched anew at every count, once the allocator
// had given them back. A count borrows it and gives it back when it ends; a count run
// within another's progress report finds none to borrow and makes its own.
struct WideStorage {
  ThreeStepTable::Storage three_steps;
  TwoStepTable::Storage two_steps;
};
thread_local WideStorage kept_storage;

struct BorrowedStorage {
  BorrowedStorage() : storage(std::exchange(kept_storage, {})) {}
  ~BorrowedStorage() { kept_storage = std::move(storage); }
  BorrowedStorage(const BorrowedStorage&) = delete;
  BorrowedStorage& operator=(const BorrowedStorage&) = delete;

  WideStorage storage;
};

// The lanes' entries as those of `Table`, whose rows take several steps per load, and
// back.
template <class Table>
inline void enter(std::array<Entry, kLanes>& entries) noexcept {
  for (Entry& entry : entries) {
    entry = Table::from_one_step(entry);
  }
}
template <class Table>
inline void leave(std::array<Entry, kLanes>& entries) noexcept {
  for (Entry& entry : entries) {
    entry = Table::to_one_step(entry);
  }
}

}  // namespace

int count_interleaved(const CountingTable& table, SplitSpinGenerator& wheel, int runs,
                      const RunProgress& progress, Stride stride) {
  if (runs <= 0 || !table.goal_in_reach()) {
    return 0;
  }
  if (table.goal_certain()) {
    return runs;
  }
  const auto total = static_cast<unsigned>(runs);
  const auto* rows = reinterpret_cast<const unsigned char*>(table.rows());
  BorrowedStorage storage;
  std::optional<ThreeStepTable> three_steps;
  std::optional<TwoStepTable> two_steps;
  if (stride == Stride::three || (stride == Stride::widest && ThreeStepTable::pays_for(table))) {
    three_steps.emplace(table, storage.storage.three_steps);
  } else if (stride == Stride::two || (stride == Stride::widest && TwoStepTable::pays_for(table))) {
    two_steps.emplace(table, storage.storage.two_steps);
  }
  alignas(32) std::array<std::uint8_t, kBlock> results;
  alignas(8) std::array<std::uint8_t, kBlock / 2> groups;
  std::size_t used = kBlock;

  std::array<Entry, kLanes> lanes;
  lanes.fill(table.start_entry());
  const unsigned active = std::min(total, kLanes);
  unsigned started = active;
  unsigned reached = 0;
  unsigned next_report = kProgressInterval;

  // Every lane holds a started run, and each ending starts the next one in its lane. A
  // lane ends at most one run per step, so a stretch of steps may run without a look at
  // its endings while even an ending at every step would start no run beyond the total;
  // no branch in it depends on a result. The lanes add up the entries they pass, whose
  // high halves count the endings and the successes. Over a small table the lanes go
  // three or two steps per load and stay on those rows from block to block; only steps
  // that make no whole group, near the end, go one at a time.
  std::array<Entry, kLanes> entries = lanes;
  enum class Rows { one, two, three } on = Rows::one;
  const auto go_to = [&](Rows to) {
    if (on == to) {
      return;
    }
    if (on == Rows::three) {
      leave<ThreeStepTable>(entries);
    } else if (on == Rows::two) {
      leave<TwoStepTable>(entries);
    }
    if (to == Rows::three) {
      enter<ThreeStepTable>(entries);
    } else if (to == Rows::two) {
      enter<TwoStepTable>(entries);
    }
    on = to;
  };
  while (active == kLanes && total - started >= kLanes) {
    if (used == kBlock) {
      wheel.fill(results.data(), kBlock, kEntryOffsets);
      used = 0;
    }
    std::size_t steps = std::min<std::size_t>((total - started) / kLanes, (kBlock - used) / kLanes);
    const std::uint8_t* codes = results.data() + used;
    used += steps * kLanes;
    std::array<Entry, 2> sums{};
    if (three_steps && steps >= 3) {
      const std::size_t threes = steps / 3;
      group_codes<3>(codes, threes, groups.data());
      go_to(Rows::three);
      walk(reinterpret_cast<const unsigned char*>(three_steps->rows()), entries, sums,
           groups.data(), threes);
      codes += 3 * threes * kLanes;
      steps -= 3 * threes;
    } else if (two_steps && steps >= 2) {
      const std::size_t twos = steps / 2;
      group_codes<2>(codes, twos, groups.data());
      go_to(Rows::two);
      walk(reinterpret_cast<const unsigned char*>(two_steps->rows()), entries, sums, groups.data(),
           twos);
      codes += 2 * twos * kLanes;
      steps -= 2 * twos;
    }
    if (steps > 0) {
      go_to(Rows::one);
      walk(rows, entries, sums, codes, steps);
    }
    for (Entry sum : sums) {
      started += static_cast<unsigned>((sum >> 32) & 0xFFFF);
      reached += static_cast<unsigned>(sum >> 48);
    }
    if (progress && started >= next_report) {
      progress(static_cast<int>(started));
      next_report = started + kProgressInterval;
    }
  }
  go_to(Rows::one);
  lanes = entries;

  // Fewer runs are left to start than there are lanes: each lane plays its runs to their
  // end, and takes a new one while any is left.
  for (unsigned lane = 0; lane < active; ++lane) {
    Entry entry = lanes[lane];
    for (;;) {
      do {
        if (used == kBlock) {
          wheel.fill(results.data(), kBlock, kEntryOffsets);
          used = 0;
        }
        entry = step(rows, entry, results[used++]);
      } while ((entry & StateTable::kEndsRun) == 0);
      reached += (entry & StateTable::kReachesGoal) != 0 ? 1u : 0u;
      if (started == total) {
        break;
      }
      ++started;
    }
  }
  return static_cast<int>(reached);
}

}  // namespace quintara
