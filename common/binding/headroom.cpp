#include "headroom.hpp"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "compiler_compat.hpp"
#include "thread_stack.hpp"

namespace quintara::binding {

namespace {

// Levels of Python recursion kept free for pybind11 to set up its state: pybind11 3.1
// needs one, the rest is room for later versions.
constexpr int kLoadRecursionLevels = 10;

// Bytes of C stack kept free below a starting load or operation: far more than the
// engine and the interpreter use between two nested calls into the engine.
constexpr std::size_t kStackReserve = 256 * 1024;

// The lowest address at which a load or operation may start on the calling thread's
// stack, which grows down; 0 when the stack's bounds are unknown.
std::uintptr_t stack_floor() {
  const StackBounds stack = calling_thread_stack();
  if (stack.size == 0) {
    return 0;
  }
  // A small stack (a thread started after threading.stack_size) keeps a quarter free.
  const std::size_t reserve = stack.size / 4 < kStackReserve ? stack.size / 4 : kStackReserve;
  return stack.lowest + reserve;
}

bool stack_has_room() {
  thread_local const std::uintptr_t floor = stack_floor();
  return reinterpret_cast<std::uintptr_t>(QUINTARA_FRAME_ADDRESS()) > floor;
}

void set_recursion_error(const char* while_doing, const char* name) {
  PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded while %s %s", while_doing,
               name);
}

}  // namespace

bool has_load_headroom(const char* module) noexcept {
  // Entering the levels one by one is the only public way to learn how many remain; each
  // one entered is left again at once.
  int entered = 0;
  while (entered < kLoadRecursionLevels && Py_EnterRecursiveCall("") == 0) {
    ++entered;
  }
  for (int level = 0; level < entered; ++level) {
    Py_LeaveRecursiveCall();
  }
  if (entered < kLoadRecursionLevels || !stack_has_room()) {
    PyErr_Clear();
    set_recursion_error("loading", module);
    return false;
  }
  return true;
}

void require_stack_room(const char* operation) {
  if (!stack_has_room()) {
    set_recursion_error("calling", operation);
    throw pybind11::error_already_set();
  }
}

}  // namespace quintara::binding
