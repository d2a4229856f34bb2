// Placeholder until Rational lands.
#include "bindings.hpp"

namespace tembric::bindings {
void bind_rational(nb::module_&) {}
}  // namespace tembric::bindings
