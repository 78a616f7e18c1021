#include "simulation/two_step_table.hpp"

namespace quintara {

TwoStepTable::TwoStepTable(const StateTable& table, std::vector<Row>& storage)
    : size_(table.size()) {
  constexpr Entry kCounts = ~Entry{0} << 32;
  storage.resize(size_);
  const StateTable::Row* one = table.rows();
  for (std::size_t row = 0; row < size_; ++row) {
    for (std::size_t first = 0; first < 3; ++first) {
      const Entry between = one[row].next[first];
      const StateTable::Row& middle = one[StateTable::row_of(between)];
      for (std::size_t second = 0; second < 3; ++second) {
        const Entry after = middle.next[second];
        storage[row].next[first * 3 + second] =
            from_state_table(after) + (between & kCounts) + (after & kCounts);
      }
    }
  }
  rows_ = storage.data();
}

}  // namespace quintara
