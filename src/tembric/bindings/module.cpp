// The extension module _tembric_impl: its docstring and function table.
//
// NB_MODULE defines a multi-phase initialisation that declares sub-interpreters
// unsupported; a Python error escaping from the execution slot becomes an
// ImportError "Encountered an error while initializing the extension." chained
// to it, any other exception an ImportError with its message. Exceptions of the
// library leave every bound function through the binding library's standard
// translation (bad_alloc -> MemoryError, invalid_argument and length_error ->
// ValueError, runtime_error -> RuntimeError, ...), with their own text.
#include <string>

#include <nanobind/stl/string.h>

#include "../core/config_file.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"
#include "bindings.hpp"

namespace nb = nanobind;
using namespace nb::literals;

NB_MODULE(_tembric_impl, m) {
    m.attr("__doc__") = "Tembric: algorithm library bindings";
    // The instruction-set level of the array kernels in this process ("avx512",
    // "avx2" or "none"): the best the CPU runs, capped by TEMBRIC_SIMD.
    m.attr("simd_level") = tembric::sorting::vector::level_name(tembric::sorting::vector::level());

    m.def(
        "load_global_config",
        [](const std::string& filepath) {
            // Only a configuration that loaded completely replaces the one in force.
            tembric::core::set_global_config(tembric::core::load_config(filepath));
        },
        "filepath"_a, "Load algorithm configuration from a JSON file");

    tembric::bindings::bind_list_functions(m);
    tembric::bindings::bind_half_and_bool_sorts(m);
    tembric::bindings::bind_sort_numpy(m);
    tembric::bindings::bind_complex_sorts(m);
    tembric::bindings::bind_rational(m);
    tembric::bindings::install_interrupt_hook();
}
