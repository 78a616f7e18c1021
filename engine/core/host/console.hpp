// Where the engine's progress lines go, and how it runs a long computation.
#pragma once

#include <functional>
#include <string_view>

namespace quintara {

// The host's standard output.
class Console {
 public:
  virtual ~Console() = default;
  virtual void line(std::string_view text) = 0;
};

// Runs a computation that calls nothing of the host; the Python binding lets the
// host's other threads run meanwhile.
class Computation {
 public:
  virtual ~Computation() = default;
  virtual void run(const std::function<void()>& work) = 0;
};

}  // namespace quintara
