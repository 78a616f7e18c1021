// How the binding reads and refuses the answers of the host's operations and of its clock.
//
// An answer the engine cannot act on is refused before anything is done with it: a wrong
// form with TypeError, a wrong value with ValueError, each naming the operation and
// showing the answer ("result_check returned 37, which is not a winning number from 0
// to 36"). A failure raised by the answer's own code (its __float__, __index__, __len__)
// is the host's, and passes through as it is.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quintara::binding {

namespace py = pybind11;

// The answer as an error shows it: its repr, shortened if long.
std::string shown(py::handle answer);

[[noreturn]] void refuse_type(const char* operation, py::handle answer, const std::string& what);
[[noreturn]] void refuse_value(const char* operation, py::handle answer, const std::string& what);

// An integer the way range() takes one (int, numpy integers), never a bool or a float.
bool is_whole_number(py::handle value);

// Converts a whole number; values beyond the C range come out as the nearest limit.
std::int64_t as_int64(py::handle value);

// The nearest double to a whole number, infinite beyond the double range.
double as_nearest_double(py::handle whole);

// Converts a number found in the answer of `operation` the way float() does; nothing
// when it has no numeric conversion at all. A number of Python's own types that no
// float holds (an int or a Fraction beyond the double range, a signalling NaN Decimal)
// is refused with ValueError, `what` introducing it ("whose element 6", or nothing
// when the number is the answer itself), and the conversion's failure as the cause. A
// failure of any other type's own conversion is the host's, and passes through as it is.
std::optional<double> answer_number(const char* operation, py::handle answer,
                                    const std::string& what, py::handle number);

}  // namespace quintara::binding
