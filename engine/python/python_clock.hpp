// The live run's clock on the interpreter's own `time` module.
#pragma once

#include "live/clock.hpp"

namespace quintara::binding {

// Looks up time.time, time.sleep and time.localtime at each use: a pause is Python's own
// sleep, so Ctrl-C ends it with KeyboardInterrupt, other host threads run meanwhile, and
// a test that replaces time.sleep plays a whole run in milliseconds.
class PythonClock final : public Clock {
 public:
  double now() override;
  void sleep(double seconds) override;
  CalendarDate today() override;
};

}  // namespace quintara::binding
