// The class Rational. __lt__ and __eq__ are plain methods, not operators, so a
// non-Rational argument raises TypeError instead of returning NotImplemented.
// Instances compare by value but are mutable (num and den are settable), so
// the class is unhashable, as Python makes a class that defines __eq__ without
// __hash__: identity hashes would put equal values such as 1/2 and 2/4 into a
// set twice, and a value hash would go stale when a member changes.
#include <cstdint>

#include "bindings.hpp"
#include "rational.hpp"

namespace tembric::bindings {

void bind_rational(nb::module_& m) {
    nb::class_<Rational> cls(m, "Rational");
    cls.def(nb::init<std::int64_t, std::int64_t>())
        .def_rw("num", &Rational::num)
        .def_rw("den", &Rational::den)
        .def("__lt__", &rational_less)
        .def("__eq__", &rational_equal);
    cls.attr("__hash__") = nb::none();
}

}  // namespace tembric::bindings
