// Room to run: the interpreter's recursion limit and the thread's C stack.
//
// A host may load or call a module from deep in its own stack, inside an
// `except RecursionError:` handler, and a host operation may call back into the engine (a
// can_I_bet that starts a run of its own). pybind11 cannot report a failure to set up its
// own state without a few levels of recursion to spare: with none left, it recurses until
// the process dies. And every nesting through the engine goes through the C stack, which
// Python's recursion limit bounds only while the limit is low enough for the thread's
// stack. So a load and every engine operation first make sure the room is there, and fail
// with RecursionError, as Python does, when it is not.
#pragma once

namespace quintara::binding {

// Whether the calling thread has room left to load `module`: as many recursion levels as
// pybind11's set-up may use, and enough C stack. When not, RecursionError is set. Nothing
// of pybind11 is used: even an error_already_set would make pybind11 set itself up.
bool has_load_headroom(const char* module) noexcept;

// Throws pybind11::error_already_set holding RecursionError when too little C stack is
// left to start `operation`.
void require_stack_room(const char* operation);

}  // namespace quintara::binding
