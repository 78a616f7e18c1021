// Wall-clock time, the local date and pauses, as the live run sees them.
#pragma once

namespace quintara {

// A local calendar date.
struct CalendarDate {
  int year = 1970;
  int month = 1;
  int day = 1;
};

// The live run's time source; the binding implements it on Python's `time` module so a
// Ctrl-C ends a pause and a test can replace the pauses.
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the epoch, with fraction.
  virtual double now() = 0;
  virtual void sleep(double seconds) = 0;
  virtual CalendarDate today() = 0;
};

}  // namespace quintara
