#include "simulation/interleaved_runs.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quintara {

namespace {

using Entry = StateTable::Entry;

// Eight lanes fill the processor's general registers with their entries and the pointers
// to their results.
constexpr unsigned kLanes = 8;
// Steps per refill of the results.
constexpr std::size_t kBlockSteps = 32;
constexpr std::size_t kBlock = kBlockSteps * kLanes;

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
  std::memcpy(&next, rows + entry_offset + entry, sizeof next);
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
  // Entries below these lead to ended rows, and to ended rows that reached the goal.
  const Entry ended_limit = StateTable::entry_of(table.ended_end());
  const Entry goal_limit = StateTable::entry_of(table.goal_end());
  alignas(64) std::array<std::uint8_t, kBlock> results;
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
  // no branch in it depends on a result. The endings and successes are counted from the
  // entries passed, beside the loads that wait for them.
  while (active == kLanes && total - started >= kLanes) {
    if (used == kBlock) {
      wheel.fill(results.data(), kBlock, kEntryOffsets);
      used = 0;
    }
    const std::size_t steps =
        std::min<std::size_t>((total - started) / kLanes, (kBlock - used) / kLanes);
    std::array<Entry, kLanes> entries = lanes;
    unsigned endings = 0;
    unsigned successes = 0;
    const std::uint8_t* next = results.data() + used;
    for (std::size_t s = 0; s < steps; ++s, next += kLanes) {
      for (unsigned lane = 0; lane < kLanes; ++lane) {
        entries[lane] = step(rows, entries[lane], next[lane]);
        endings += entries[lane] < ended_limit ? 1u : 0u;
        successes += entries[lane] < goal_limit ? 1u : 0u;
      }
    }
    used += steps * kLanes;
    lanes = entries;
    started += endings;
    reached += successes;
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
      } while (entry >= ended_limit);
      reached += entry < goal_limit ? 1u : 0u;
      if (started == total) {
        break;
      }
      ++started;
    }
  }
  return static_cast<int>(reached);
}

}  // namespace quintara
