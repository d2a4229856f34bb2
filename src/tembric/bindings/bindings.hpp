// The parts of the module's function table, each defined next to the entry
// points it binds. module.cpp calls them in registration order.
#pragma once

#include <nanobind/nanobind.h>

namespace tembric::bindings {

namespace nb = nanobind;

void bind_list_functions(nb::module_& m);      // sort, sort_inplace, search
void bind_half_and_bool_sorts(nb::module_& m); // sort_numpy_f16, sort_numpy_bool
void bind_sort_numpy(nb::module_& m);          // the six sort_numpy overloads
void bind_complex_sorts(nb::module_& m);       // sort_numpy_c64, sort_numpy_c128
void bind_rational(nb::module_& m);            // class Rational

// Lets long sorts end on Ctrl-C (interrupts.cpp).
void install_interrupt_hook();

// Whether the calling thread is the interpreter's main thread, the one that
// runs the signal handlers (set up by install_interrupt_hook).
bool on_main_thread() noexcept;

}  // namespace tembric::bindings
