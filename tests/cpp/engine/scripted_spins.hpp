// A wheel that yields a fixed list of results, for spin-by-spin checks of a run.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quintara::testing {

class ScriptedSpins {
 public:
  explicit ScriptedSpins(std::vector<int> results) : results_(std::move(results)) {}

  int spin() {
    if (next_ == results_.size()) {
      throw std::out_of_range("the run drew more spins than the script holds");
    }
    return results_[next_++];
  }

  std::size_t drawn() const { return next_; }

 private:
  std::vector<int> results_;
  std::size_t next_ = 0;
};

}  // namespace quintara::testing
