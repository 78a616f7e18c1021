// The live run's clock on the interpreter's own `time` module.
#pragma once

#include "host/clock.hpp"

namespace quintara::binding {

// Looks up time.time, time.sleep and time.localtime at each use: a pause is Python's own
// sleep, so Ctrl-C ends it with KeyboardInterrupt, other host threads run meanwhile, and
// a test that replaces time.sleep plays a whole run in milliseconds. Its answers are read
// like the host's: a failure of their own code passes through, a wrong form is refused
// naming the time function and showing the answer.
class PythonClock final : public Clock {
 public:
  double now() override;
  void sleep(double seconds) override;
  CalendarDate today() override;
};

}  // namespace quintara::binding
