// What the counting rows for two and for three results at a time share.
//
// A wide row holds, for every few result colours, the entry that those results lead to
// one after another from that row of the counting rows, counting what every landing
// counts; a run that ends on an earlier result is followed by the next, since an ending
// leads to the not-started row. Rows keep the counting rows' numbers, so an entry's
// offset is its row's times the ratio of the two rows' sizes, and a walker moves between
// them with one multiply or divide. Each width is built from the one below
// it: a row's entries for one more result are those of the rows its first result leads
// to, plus what landing there counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <tuple>

#include "simulation/tables/counting_table.hpp"
#include "simulation/tables/state_table.hpp"

namespace quintara {

// The rows of one counting table for `Entries` (9 or 27) result colours, row for row.
template <std::size_t Entries>
class WideRows {
 public:
  using Entry = StateTable::Entry;

  // By the colour indices of the results as the digits of a number in base 3, the first
  // result's the most significant.
  struct Row {
    std::array<Entry, Entries> next{};
  };

  const Row* rows() const noexcept { return rows_; }
  std::size_t size() const noexcept { return size_; }

  // The entry of these rows leading to the row that a counting table's `entry` leads to,
  // counting nothing, and back.
  static Entry from_one_step(Entry entry) noexcept {
    return Entry{StateTable::offset_of(entry)} * kScale;
  }
  static Entry to_one_step(Entry entry) noexcept {
    return Entry{StateTable::offset_of(entry)} / kScale;
  }

 protected:
  WideRows(const Row* rows, std::size_t size) noexcept : rows_(rows), size_(size) {}

  // The counting table's entries with the offsets of these rows, into `out`, laid out as
  // the table's rows: the last step of every entry here.
  static void take_last_steps(const CountingTable& table, CountingTable::Row* out) noexcept {
    const CountingTable::Row* one = table.rows();
    for (std::size_t row = 0; row < table.size(); ++row) {
      for (std::size_t colour = 0; colour < 3; ++colour) {
        const Entry entry = one[row].next[colour];
        out[row].next[colour] = from_one_step(entry) + (entry & kCounts);
      }
    }
  }

  // Each row's entries for one more result than those of `after`, rows of a third as
  // many entries as `out`'s in the order of the table's rows, into `out`. A counting
  // entry's offset is that of its row in `after` scaled by the ratio of the rows' sizes,
  // and most first results end no run and add nothing to what follows them.
  template <class Narrow, class Wide>
  static void take_first_step(const CountingTable& table, const Narrow* after, Wide* out) noexcept {
    constexpr std::size_t kAfter = std::tuple_size<decltype(Narrow::next)>::value;
    constexpr std::size_t kAfterScale = sizeof(Narrow) / sizeof(CountingTable::Row);
    static_assert(std::tuple_size<decltype(Wide::next)>::value == 3 * kAfter,
                  "one more result is three times the entries");
    static_assert(sizeof(Narrow) == kAfter * sizeof(Entry), "rows of bare entries");
    const CountingTable::Row* one = table.rows();
    const auto* after_rows = reinterpret_cast<const unsigned char*>(after);
    for (std::size_t row = 0; row < table.size(); ++row) {
      for (std::size_t first = 0; first < 3; ++first) {
        const Entry between = one[row].next[first];
        Entry* entries = out[row].next.data() + first * kAfter;
        std::memcpy(entries, after_rows + kAfterScale * StateTable::offset_of(between),
                    sizeof(Narrow));
        if ((between & kCounts) != 0) {
          for (std::size_t k = 0; k < kAfter; ++k) {
            entries[k] += between & kCounts;
          }
        }
      }
    }
  }

 private:
  static constexpr Entry kCounts = ~Entry{0} << 32;
  static constexpr std::size_t kScale = sizeof(Row) / sizeof(CountingTable::Row);
  static_assert(sizeof(Row) == kScale * sizeof(CountingTable::Row),
                "a row here is a whole number of counting rows");

  const Row* rows_;
  std::size_t size_;
};

}  // namespace quintara
