// What the exact odds add up while the mass of all runs flows through the plan.
//
// Both forms of the computation, cents and literal doubles, report the same things at
// the same moments: a pass of the loop with its mass, its expected draws and its stake,
// and a run ending on a balance, for a reason, with a final stake the table may refuse.
// The tally turns them into an `ExactOdds`.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "odds/exact_odds.hpp"

namespace quintara {

// A covered colour wins on 18 of the 37 results and loses on the other 19, zero included.
inline constexpr double kWinShare = 18.0 / 37.0;
inline constexpr double kLossShare = 19.0 / 37.0;
// The loss on a zero alone, which a La Partage table books apart from the other losses.
inline constexpr double kZeroShare = 1.0 / 37.0;
// Draws until the first non-zero result: the start, and the passes at a level position
// while zeros are ignored there.
inline constexpr double kDrawsPerBookedResult = 37.0 / 36.0;

// Why a run stopped.
enum class EndReason : std::uint8_t { goal, loss_limit, table_max, plan_end, uncovered };

// The clause of the loop test that stops a balance `value` at a position, tested in the
// loop's order, then the table's refusal of a stake the balance does not cover; only
// called for a balance that one of them stops. `taken` tells whether the table's maximum
// takes the position's stake.
inline EndReason stopping_clause(double value, double goal_line, double floor,
                                 bool taken = false) noexcept {
  if (!(value < goal_line)) {
    return EndReason::goal;
  }
  if (!(value >= floor)) {
    return EndReason::loss_limit;
  }
  return taken ? EndReason::uncovered : EndReason::table_max;
}

// The running sums of one computation; `Balance` is whole cents or a literal double.
template <class Balance>
class OddsTally {
 public:
  OddsTally(double goal_line, double initial_balance, bool keep_distribution) noexcept
      : goal_line_(goal_line),
        initial_balance_(initial_balance),
        keep_distribution_(keep_distribution) {}

  // `mass` of the runs make `passes` passes of the loop on average, each drawing one spin
  // and placing `stake`.
  void pass(double mass, double passes, double stake) noexcept {
    spins_ += mass * passes;
    staked_ += mass * passes * stake;
  }

  // `mass` of the runs end on `balance`, whose double value is `value`, for `reason`;
  // `stake_refused` tells whether the table refuses the stake the run ends with.
  void finish(Balance balance, double value, double mass, EndReason reason, bool stake_refused) {
    if (value >= goal_line_) {
      success_ += mass;
    }
    if (keep_distribution_) {
      finals_.emplace_back(balance, mass);
    } else {
      final_sum_ += mass * value;
    }
    add_reason(reason, mass);
    if (value > initial_balance_) {
      outcomes_.won += mass;
    } else if (value < initial_balance_) {
      outcomes_.lost += mass;
    } else if (stake_refused) {
      outcomes_.table_limit += mass;
    } else {
      outcomes_.tied += mass;
    }
  }

  // `mass` of the runs end below the goal line for `reason`, on balances whose values
  // times their masses add up to `value_mass`. Only a summary takes them: its outcome
  // texts are not kept.
  void finish_settled(double mass, double value_mass, EndReason reason) noexcept {
    final_sum_ += value_mass;
    add_reason(reason, mass);
  }

  double success_probability() const noexcept { return success_; }

  // The distribution merges equal balances; `value` maps a balance to its double. Without
  // the distribution the expected final balance is the running sum, and the outcome
  // texts are left at zero.
  template <class Value>
  ExactOdds result(Value value) {
    ExactOdds odds;
    odds.success_probability = success_;
    odds.expected_spins = spins_;
    odds.expected_played_spins = spins_ - kDrawsPerBookedResult;
    odds.expected_staked = staked_;
    odds.end_reasons = end_reasons_;
    if (!keep_distribution_) {
      odds.expected_final_balance = final_sum_;
      return odds;
    }
    odds.outcomes = outcomes_;
    return with_distribution(std::move(odds), value);
  }

 private:
  void add_reason(EndReason reason, double mass) noexcept {
    switch (reason) {
      case EndReason::goal:
        end_reasons_.goal += mass;
        break;
      case EndReason::loss_limit:
        end_reasons_.loss_limit += mass;
        break;
      case EndReason::table_max:
        end_reasons_.table_max += mass;
        break;
      case EndReason::plan_end:
        end_reasons_.plan_end += mass;
        break;
      case EndReason::uncovered:
        end_reasons_.uncovered += mass;
        break;
    }
  }

  template <class Value>
  ExactOdds with_distribution(ExactOdds odds, Value value) {
    if constexpr (std::is_integral_v<Balance>) {
      // Whole cents order as their doubles do, and none is NaN.
      std::sort(finals_.begin(), finals_.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
      const auto nan_last = [&](const auto& a, const auto& b) {
        const double x = value(a.first);
        const double y = value(b.first);
        return std::isnan(y) ? !std::isnan(x) : x < y;
      };
      std::sort(finals_.begin(), finals_.end(), nan_last);
    }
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

  double goal_line_;
  double initial_balance_;
  bool keep_distribution_;
  double success_ = 0.0;
  double spins_ = kDrawsPerBookedResult;  // the draws up to the first non-zero result
  double staked_ = 0.0;
  double final_sum_ = 0.0;
  EndReasons end_reasons_;
  OutcomeTexts outcomes_;
  std::vector<std::pair<Balance, double>> finals_;
};

}  // namespace quintara
