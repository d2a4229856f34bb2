// The interrupt hook of the core's long sorts (interrupt.hpp): runs the
// interpreter's signal handlers and ends the sort with what they raise.
//
// Signal handlers run on the main thread alone (PyErr_CheckSignals does
// nothing elsewhere), so the hook does nothing on other threads. Where the
// sorting thread holds the interpreter lock (the NumPy entry points, or a sort
// started inside a Python comparison) it checks directly: when no signal
// arrived that is one atomic load. Where it released the lock for the sort
// (the list entry points) it takes the lock back with its own thread state
// for the check and releases it again: there is no sound way to learn of a
// signal without the lock, and the hook runs a few times a second at most,
// so this costs microseconds a second, or up to one switch interval per call
// when another thread holds the lock (see kInterruptCheckInterval). An error
// from a handler is thrown as nb::python_error; it unwinds the sort, the lock
// is taken back on the way out as after any exception, the list entry points
// put the items back in their previous order, and the binding library raises
// the error.
#include <optional>
#include <utility>

#include "tembric/interrupt.hpp"
#include "bindings.hpp"
#include "list_records.hpp"

namespace tembric::bindings {

namespace {

// The main thread's identifier, set when the hook is installed.
unsigned long main_thread = 0;

// Whether the calling thread holds the interpreter lock. The interpreter's
// current thread state is not the answer before 3.12: it then names the state
// of whichever thread holds the lock, so a thread that released it for a sort
// would find another thread's state there and run the signal handlers with it
// while that thread runs too. The calling thread's own state (the one the
// interpreter keeps for it per thread) is compared with the lock holder's.
bool holds_lock() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked() != nullptr;
#elif PY_VERSION_HEX >= 0x030C0000
    return _PyThreadState_UncheckedGet() != nullptr;
#else
    PyThreadState* holder = _PyThreadState_UncheckedGet();
    return holder != nullptr && holder == PyGILState_GetThisThreadState();
#endif
}

void check_signals() {
    if (holds_lock()) {
        if (PyErr_CheckSignals() < 0) throw nb::python_error();
        return;
    }
    if (!on_main_thread()) return;
    SortCall* call = SortCall::current();
    PyThreadState* released = call != nullptr ? call->released_state() : nullptr;
    if (released == nullptr) return;  // not a sort that released the lock: no state to take it with
    retake_lock(released);
    std::optional<nb::python_error> raised;
    // As in a Python comparison: should the interpreter end this thread
    // inside a handler, it is parked before anything unwinds.
    try {
        if (PyErr_CheckSignals() < 0) raised.emplace();
    } catch (...) {
        park_thread();
    }
    PyEval_SaveThread();
    if (raised) throw std::move(*raised);  // the moved-from error holds no reference
}

}  // namespace

bool on_main_thread() noexcept { return PyThread_get_thread_ident() == main_thread; }

void install_interrupt_hook() {
    nb::object threading = nb::module_::import_("threading");
    main_thread = nb::cast<unsigned long>(threading.attr("main_thread")().attr("ident"));
    core::set_interrupt_hook(&check_signals);
}

}  // namespace tembric::bindings
