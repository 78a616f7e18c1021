#include "thread_stack.hpp"

namespace quintara::binding {

// A platform without a way to ask: only Python's recursion limit guards the stack.
StackBounds calling_thread_stack() noexcept {
  return {};
}

}  // namespace quintara::binding
