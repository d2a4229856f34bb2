// Searching a Python list: the conversions of Python objects to the three key
// types of a search, and search_list, which runs the list mode that the
// global selection (core/selection.hpp) names: a direct search of the list
// itself, or full dispatch of a converted copy.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tembric::bindings {

namespace nb = nanobind;

// Each conversion returns nullopt for an object that does not convert, with
// no Python error left pending. They may run the object's own conversion code;
// an exception it raises that is not an Exception (KeyboardInterrupt,
// SystemExit) is not a failure to convert: it leaves as nb::python_error.

// An exact float gives its value; anything else goes through the interpreter's
// float conversion (int, bool, float subclasses, __float__, __index__).
std::optional<double> as_double(PyObject* x);

// A str (or subclass) gives its UTF-8 encoding, as a view into the string's
// own cached buffer: valid while the string lives. Text that cannot be
// encoded (lone surrogates) and every other object fail.
std::optional<std::string_view> as_utf8(PyObject* x);

// An exact int gives its value; anything else goes through the interpreter's
// index conversion (bool, __index__; not float). Values outside the signed
// 64-bit range fail.
std::optional<std::int64_t> as_int64(PyObject* x);

// Raises the RuntimeError of a search whose target (index nullopt) or item
// data[index] does not convert to T (double, std::string or std::int64_t):
// "search: cannot convert target 'abc' (str) to a 64-bit integer",
// "search: cannot convert data[2] 'x' (str) to a float". The value is shown by
// its repr, cut to 80 characters.
template <class T>
[[noreturn]] void throw_unconvertible(PyObject* x, std::optional<std::size_t> index);

// The index of an item of list equal to target, or nullopt. T is double,
// std::string or std::int64_t; items are converted to T as the target was,
// and an item that does not convert raises (throw_unconvertible) when it is read.
// The global selection is read once per call.
// Called with the interpreter lock held.
template <class T>
std::optional<std::size_t> search_list(nb::handle list, const T& target);

}  // namespace tembric::bindings
