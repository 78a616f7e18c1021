// How much of the odds of a run a computation is asked for.
//
// The distribution of final balances is what costs: thousands of them at amounts where
// nothing ends a run early. A caller that wants less lets the flow follow fewer balances.
#pragma once

#include <cstdint>

namespace quintara {

enum class OddsDetail : std::uint8_t {
  // Everything `ExactOdds` holds.
  full,
  // The success probability, the end reasons, the expected spins, stakes and final
  // balance; no distribution and no outcome texts. Runs whose balance can meet neither
  // the goal line nor a loss floor again are followed as one mass per position.
  summary,
  // The success probability alone: runs that can no longer reach the goal line are
  // dropped where they stand.
  success_only,
};

}  // namespace quintara
