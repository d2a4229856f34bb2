// Placeholder until the list entry points land.
#include "bindings.hpp"

namespace tembric::bindings {
void bind_list_functions(nb::module_&) {}
}  // namespace tembric::bindings
