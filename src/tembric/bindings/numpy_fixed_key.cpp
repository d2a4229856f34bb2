// Placeholder until the fixed-key array sorts land.
#include "bindings.hpp"

namespace tembric::bindings {
void bind_half_and_bool_sorts(nb::module_&) {}
void bind_complex_sorts(nb::module_&) {}
}  // namespace tembric::bindings
