// The live run: the plan played spin by spin at a real table through the host.
//
// The run never sees the casino page. It takes its start position from the table's
// latest non-zero result, waits out the host's light phase, then in each pass covers
// the leading colour, has the host split the stake into chips and click them, reads the
// spin's result once the host reports the spin over, and pauses a second. It keeps its
// own book of the balance from the chips it placed and the results, and settles a result
// only for the chips that stood on that spin, whatever the plan's stake was. The close
// hands the spin and balance histories, the run record and the e-mail report to the host.
//
// Every host failure ends the run where it happens and propagates: chips already placed
// stay placed, and nothing after the failure is done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.hpp"
#include "host/host.hpp"
#include "plan/plan.hpp"
#include "plan/run_parameters.hpp"

namespace quintara {

inline constexpr double kPassPause = 1.0;        // seconds at the end of every pass
inline constexpr double kMessagePause = 7.0;     // seconds between the two light messages
inline constexpr double kStartRetryPause = 1.0;  // seconds between asks while bets are closed

// One live run; `play` runs it from start to close.
class LiveRun {
 public:
  LiveRun(Host& host, Clock& clock, const RunParameters& parameters, bool live_stats,
          std::function<std::string()> from_addr);

  void play();

 private:
  void scan_start_position();
  void wait_out_light_phase();
  void open_live_graph();
  bool may_continue();
  void place_bet();
  // Returns false when the spin's result exhausted the plan.
  bool take_outcome();
  void close();
  std::string outcome_text();

  Host& host_;
  Clock& clock_;
  const RunParameters parameters_;
  const bool live_stats_;
  std::function<std::string()> from_addr_;

  double start_ = 0.0;
  Plan plan_;
  double balance_ = 0.0;
  double bet_amount_ = 0.0;
  // The chips placed since the latest result was read: the money on the coming spin.
  double staked_on_spin_ = 0.0;
  std::vector<std::int64_t> spins_;
  std::vector<double> balances_;
  std::int64_t spin_ = 1;
  bool just_start_ = true;
  std::unique_ptr<LiveGraph> live_graph_;
};

// Formats a date as day/month/year with two-digit day and month: "05/03/2027".
std::string format_date(const CalendarDate& date);

}  // namespace quintara
