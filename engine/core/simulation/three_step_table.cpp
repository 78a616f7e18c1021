#include "simulation/three_step_table.hpp"

#include <cstring>

namespace quintara {

namespace {

constexpr StateTable::Entry kCounts = ~StateTable::Entry{0} << 32;

// Copies `count` entries that follow a step `between` and adds what landing on
// `between` counts to each of them.
void follow(StateTable::Entry* out, const unsigned char* after, std::size_t count,
            StateTable::Entry between) noexcept {
  std::memcpy(out, after, count * sizeof(StateTable::Entry));
  if ((between & kCounts) != 0) {
    for (std::size_t k = 0; k < count; ++k) {
      out[k] += between & kCounts;
    }
  }
}

}  // namespace

ThreeStepTable::ThreeStepTable(const StateTable& table, Storage& storage) : size_(table.size()) {
  const StateTable::Row* one = table.rows();
  storage.rows.resize(size_);
  storage.twos.resize(size_);
  storage.lasts.resize(size_);
  StateTable::Row* lasts = storage.lasts.data();
  for (std::size_t row = 0; row < size_; ++row) {
    for (std::size_t colour = 0; colour < 3; ++colour) {
      const Entry entry = one[row].next[colour];
      lasts[row].next[colour] = from_state_table(entry) + (entry & kCounts);
    }
  }
  // A state table entry's offset is that of its row among the lasts, laid out as the
  // state table's rows, and three times that among the twos. The entries of a row's two
  // steps are the lasts of the rows its first result leads to, and those of its three
  // steps the twos of those rows; most first results end no run and add nothing to them.
  const auto* last_rows = reinterpret_cast<const unsigned char*>(lasts);
  std::array<Entry, 9>* twos = storage.twos.data();
  for (std::size_t row = 0; row < size_; ++row) {
    for (std::size_t first = 0; first < 3; ++first) {
      const Entry between = one[row].next[first];
      follow(twos[row].data() + 3 * first, last_rows + StateTable::offset_of(between), 3, between);
    }
  }
  const auto* two_rows = reinterpret_cast<const unsigned char*>(twos);
  Row* rows = storage.rows.data();
  for (std::size_t row = 0; row < size_; ++row) {
    for (std::size_t first = 0; first < 3; ++first) {
      const Entry between = one[row].next[first];
      follow(rows[row].next.data() + 9 * first, two_rows + 3 * StateTable::offset_of(between), 9,
             between);
    }
  }
  rows_ = rows;
}

}  // namespace quintara
