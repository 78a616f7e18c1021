// The engine's console and long computations inside the interpreter.
#pragma once

#include "host/console.hpp"

namespace quintara::binding {

// Writes through Python's print, so a host that redirects sys.stdout sees the lines.
class PythonConsole final : public Console {
 public:
  void line(std::string_view text) override;
};

// Releases the GIL while the core computes, so the host's other threads keep running.
class GilReleasingComputation final : public Computation {
 public:
  void run(const std::function<void()>& work) override;
};

}  // namespace quintara::binding
