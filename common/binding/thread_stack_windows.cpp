#include <windows.h>

#include "thread_stack.hpp"

namespace quintara::binding {

// The limits cover the whole reservation, the guard pages at its low end included.
StackBounds calling_thread_stack() noexcept {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  if (high <= low) {
    return {};
  }
  return {static_cast<std::uintptr_t>(low), static_cast<std::size_t>(high - low)};
}

}  // namespace quintara::binding
