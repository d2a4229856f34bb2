// The class Rational. __lt__ and __eq__ are plain methods, not operators, so a
// non-Rational argument raises TypeError instead of returning NotImplemented.
#include <cstdint>

#include "bindings.hpp"
#include "rational.hpp"

namespace tembric::bindings {

void bind_rational(nb::module_& m) {
    nb::class_<Rational>(m, "Rational")
        .def(nb::init<std::int64_t, std::int64_t>())
        .def_rw("num", &Rational::num)
        .def_rw("den", &Rational::den)
        .def("__lt__", &rational_less)
        .def("__eq__", &rational_equal);
}

}  // namespace tembric::bindings
