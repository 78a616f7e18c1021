#include "simulation/two_step_table.hpp"

#include <cstring>

namespace quintara {

TwoStepTable::TwoStepTable(const StateTable& table, Storage& storage) : size_(table.size()) {
  constexpr Entry kCounts = ~Entry{0} << 32;
  const StateTable::Row* one = table.rows();
  storage.rows.resize(size_);
  storage.seconds.resize(size_);
  for (std::size_t row = 0; row < size_; ++row) {
    for (std::size_t colour = 0; colour < 3; ++colour) {
      const Entry entry = one[row].next[colour];
      storage.seconds[row].next[colour] = from_state_table(entry) + (entry & kCounts);
    }
  }
  // A state table entry's offset is that of its row among the seconds, whose rows are
  // laid out as the state table's.
  const auto* seconds = reinterpret_cast<const unsigned char*>(storage.seconds.data());
  for (std::size_t row = 0; row < size_; ++row) {
    for (std::size_t first = 0; first < 3; ++first) {
      const Entry between = one[row].next[first];
      std::array<Entry, 3> second;
      std::memcpy(&second, seconds + StateTable::offset_of(between), sizeof second);
      for (std::size_t colour = 0; colour < 3; ++colour) {
        storage.rows[row].next[first * 3 + colour] = second[colour] + (between & kCounts);
      }
    }
  }
  rows_ = storage.rows.data();
}

}  // namespace quintara
