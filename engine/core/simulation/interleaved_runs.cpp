#include "simulation/interleaved_runs.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quintara {

namespace {

using Entry = StateTable::Entry;

// Eight lanes and their two sums fill the processor's general registers.
constexpr unsigned kLanes = 8;
// Steps per refill of the results. Each sum adds up the entries of four lanes: their
// offsets pile up in its low half, their counts in bytes of its high half, and a lane
// ends at most one run per step.
constexpr std::size_t kBlockSteps = 32;
constexpr std::size_t kBlock = kBlockSteps * kLanes;
static_assert(kBlockSteps * kLanes / 2 <= 255, "a byte of a sum counts the endings of a block");
static_assert(kBlockSteps * kLanes / 2 * StateTable::kMaxRows * sizeof(StateTable::Row) <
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

}  // namespace

int count_interleaved(const StateTable& table, SplitSpinGenerator& wheel, int runs,
                      const RunProgress& progress) {
  if (runs <= 0) {
    return 0;
  }
  const auto total = static_cast<unsigned>(runs);
  const auto* rows = reinterpret_cast<const unsigned char*>(table.rows());
  alignas(32) std::array<std::uint8_t, kBlock> results;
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
  // high halves count the endings and the successes.
  while (active == kLanes && total - started >= kLanes) {
    if (used == kBlock) {
      wheel.fill(results.data(), kBlock, kEntryOffsets);
      used = 0;
    }
    const std::size_t steps =
        std::min<std::size_t>((total - started) / kLanes, (kBlock - used) / kLanes);
    std::array<Entry, kLanes> entries = lanes;
    std::array<Entry, 2> sums{};
    const std::uint8_t* next = results.data() + used;
    for (std::size_t s = 0; s < steps; ++s, next += kLanes) {
      for (unsigned lane = 0; lane < kLanes; ++lane) {
        entries[lane] = step(rows, entries[lane], next[lane]);
        sums[lane / 4] += entries[lane];
      }
    }
    used += steps * kLanes;
    lanes = entries;
    for (Entry sum : sums) {
      started += static_cast<unsigned>((sum >> 32) & 0xFF);
      reached += static_cast<unsigned>((sum >> 40) & 0xFF);
    }
    if (progress && started >= next_report) {
      progress(static_cast<int>(started));
      next_report = started + kProgressInterval;
    }
  }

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
