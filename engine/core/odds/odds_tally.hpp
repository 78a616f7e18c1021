// What the exact odds add up while the mass of all runs flows through the plan.
//
// Both forms of the computation, cents and literal doubles, report the same things at
// the same moments: a pass of the loop with its mass, its expected draws and its stake,
// and a run ending on a balance. The tally turns them into an `ExactOdds`.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "odds/exact_odds.hpp"

namespace quintara {

// A covered colour wins on 18 of the 37 results and loses on the other 19, zero included.
inline constexpr double kWinShare = 18.0 / 37.0;
inline constexpr double kLossShare = 19.0 / 37.0;
// Draws until the first non-zero result: the start, and the passes at a level position
// while zeros are ignored there.
inline constexpr double kDrawsPerBookedResult = 37.0 / 36.0;

// The running sums of one computation; `Balance` is whole cents or a literal double.
template <class Balance>
class OddsTally {
 public:
  OddsTally(double goal_line, bool keep_distribution) noexcept
      : goal_line_(goal_line), keep_distribution_(keep_distribution) {}

  // `mass` of the runs make `passes` passes of the loop on average, each drawing one spin
  // and placing `stake`.
  void pass(double mass, double passes, double stake) noexcept {
    spins_ += mass * passes;
    staked_ += mass * passes * stake;
  }

  // `mass` of the runs end on `balance`, whose double value is `value`.
  void finish(Balance balance, double value, double mass) {
    if (value >= goal_line_) {
      success_ += mass;
    }
    if (keep_distribution_) {
      finals_.emplace_back(balance, mass);
    }
  }

  double success_probability() const noexcept { return success_; }

  // The distribution merges equal balances; `value` maps a balance to its double.
  template <class Value>
  ExactOdds result(Value value) {
    ExactOdds odds;
    odds.success_probability = success_;
    odds.expected_spins = spins_;
    odds.expected_staked = staked_;
    const auto nan_last = [&](const auto& a, const auto& b) {
      const double x = value(a.first);
      const double y = value(b.first);
      return std::isnan(y) ? !std::isnan(x) : x < y;
    };
    std::sort(finals_.begin(), finals_.end(), nan_last);
    for (const auto& [balance, mass] : finals_) {
      const double amount = value(balance);
      if (!odds.distribution.empty()) {
        FinalBalance& last = odds.distribution.back();
        if (last.balance == amount || (std::isnan(last.balance) && std::isnan(amount))) {
          last.probability += mass;
          continue;
        }
      }
      odds.distribution.push_back({amount, mass});
    }
    for (const FinalBalance& final_balance : odds.distribution) {
      odds.expected_final_balance += final_balance.probability * final_balance.balance;
    }
    return odds;
  }

 private:
  double goal_line_;
  bool keep_distribution_;
  double success_ = 0.0;
  double spins_ = kDrawsPerBookedResult;  // the draws up to the first non-zero result
  double staked_ = 0.0;
  std::vector<std::pair<Balance, double>> finals_;
};

}  // namespace quintara
