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
#include "tembric/sorting/engine/threads.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"
#include "bindings.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// A RuntimeWarning for each setting in the environment that the library
// ignores, once per process (the first import): the level and thread settings
// are read by the core, which has no Python to warn with.
void warn_of_ignored_settings() {
    static bool warned = false;
    if (warned) return;
    warned = true;
    namespace vector = tembric::sorting::vector;
    namespace parallel = tembric::sorting::parallel;
    std::string levels;
    for (vector::Level l : vector::kLevels) levels += (levels.empty() ? "" : ", ") + std::string(vector::level_name(l));
    const auto warn = [](const char* variable, const std::string& value, const std::string& consequence) {
        if (value.empty()) return;
        const std::string text = std::string(variable) + "=\"" + value + "\" is ignored: " + consequence;
        if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw nb::python_error();
    };
    warn(vector::kLevelVariable, vector::unrecognised_level_setting(),
         "it names no vector level (" + levels + "), so the best level the CPU runs is used");
    warn(parallel::kThreadsVariable, parallel::unrecognised_thread_setting(),
         "it is no positive integer, so a large sort may use every CPU the process may run on");
}

}  // namespace

NB_MODULE(_tembric_impl, m) {
    m.attr("__doc__") = "Tembric: algorithm library bindings";
    // The instruction-set level of the array kernels in this process ("avx512",
    // "avx2" or "none"): the best the CPU runs, capped by TEMBRIC_SIMD.
    m.attr("simd_level") = tembric::sorting::vector::level_name(tembric::sorting::vector::level());
    warn_of_ignored_settings();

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
