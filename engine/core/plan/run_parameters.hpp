// The four amounts every engine operation takes, and the bounds of a run.
#pragma once

namespace quintara {

// The run parameters exactly as the caller passed them; the engine never validates them.
struct RunParameters {
  double base_unit = 0.0;
  double initial_balance = 0.0;
  double goal = 0.0;
  double max_loss = 0.0;

  // A run goes on only while its balance is below this line.
  double goal_line() const noexcept { return initial_balance + goal; }

  // A stake is placed only while the balance is at or above this floor: losing the
  // stake about to be placed must not take the balance below the loss limit.
  double continuation_floor(double stake) const noexcept {
    return (initial_balance - max_loss) + stake;
  }
};

}  // namespace quintara
