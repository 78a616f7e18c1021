#include "simulation/two_step_table.hpp"

#include <cstring>

namespace quintara {

TwoStepTable::TwoStepTable(const CountingTable& table, Storage& storage) : size_(table.size()) {
  constexpr Entry kCounts = ~Entry{0} << 32;
  const CountingTable::Row* one = table.rows();
  storage.rows.resize(size_);
  storage.seconds.resize(size_);
  Row* rows = storage.rows.data();
  CountingTable::Row* seconds = storage.seconds.data();
  for (std::size_t row = 0; row < size_; ++row) {
    for (std::size_t colour = 0; colour < 3; ++colour) {
      const Entry entry = one[row].next[colour];
      seconds[row].next[colour] = from_one_step(entry) + (entry & kCounts);
    }
  }
  // A counting entry's offset is that of its row among the seconds, whose rows are laid
  // out as the counting rows. Most first results end no run, and their three pairs
  // are the seconds as they stand.
  const auto* second_rows = reinterpret_cast<const unsigned char*>(seconds);
  for (std::size_t row = 0; row < size_; ++row) {
    for (std::size_t first = 0; first < 3; ++first) {
      const Entry between = one[row].next[first];
      const unsigned char* second = second_rows + StateTable::offset_of(between);
      Entry* pairs = rows[row].next.data() + 3 * first;
      std::memcpy(pairs, second, sizeof(CountingTable::Row));
      if ((between & kCounts) != 0) {
        for (std::size_t colour = 0; colour < 3; ++colour) {
          pairs[colour] += between & kCounts;
        }
      }
    }
  }
  rows_ = storage.rows.data();
}

}  // namespace quintara
