// The lock, interrupt and comparison plumbing of the list records.
#include <chrono>
#include <thread>

#include "bindings.hpp"
#include "list_records.hpp"

namespace tembric::bindings {

void park_thread() noexcept {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void SortCall::raise_if_interrupted() {
    if (!interrupt_) return;
    interrupt_.restore();
    throw nb::python_error();
}

namespace {

// The interpreter's operands swapped: a op b is b swapped(op) a.
int swapped(int op) noexcept {
    switch (op) {
        case Py_LT: return Py_GT;
        case Py_LE: return Py_GE;
        case Py_GT: return Py_LT;
        case Py_GE: return Py_LE;
        default: return op;  // Py_EQ, Py_NE
    }
}

// The interpreter's rich comparison, step for step: the reflected method of a
// right operand of a proper subtype first, then the left operand's method,
// then the reflected one. Where every method answers NotImplemented, this
// returns NotImplemented (a new reference) where the interpreter raises. No
// recursion guard of its own: it runs at the top of a comparison, and every
// comparison nested inside goes through the interpreter's guarded one.
PyObject* rich_compare_or_not_implemented(PyObject* a, PyObject* b, int op) {
    bool reflected_done = false;
    richcmpfunc f = nullptr;
    if (Py_TYPE(a) != Py_TYPE(b) && PyType_IsSubtype(Py_TYPE(b), Py_TYPE(a)) &&
        (f = Py_TYPE(b)->tp_richcompare) != nullptr) {
        reflected_done = true;
        PyObject* result = f(b, a, swapped(op));
        if (result != Py_NotImplemented) return result;
        Py_DECREF(result);
    }
    if ((f = Py_TYPE(a)->tp_richcompare) != nullptr) {
        PyObject* result = f(a, b, op);
        if (result != Py_NotImplemented) return result;
        Py_DECREF(result);
    }
    if (!reflected_done && (f = Py_TYPE(b)->tp_richcompare) != nullptr) {
        PyObject* result = f(b, a, swapped(op));
        if (result != Py_NotImplemented) return result;
        Py_DECREF(result);
    }
    return Py_NewRef(Py_NotImplemented);
}

}  // namespace

int rich_compare_bool(PyObject* a, PyObject* b, int op) {
    // a > b needs nothing more: the interpreter's reflection already asks
    // b < a, and where that is unsupported too nothing can answer.
    if (op != Py_LE) return PyObject_RichCompareBool(a, b, op);
    PyObject* result = rich_compare_or_not_implemented(a, b, op);
    if (result == nullptr) return -1;
    if (result == Py_NotImplemented) {
        Py_DECREF(result);
        const int b_less = PyObject_RichCompareBool(b, a, Py_LT);
        if (b_less < 0) return -1;
        return !b_less;
    }
    const int truth = PyBool_Check(result) ? result == Py_True : PyObject_IsTrue(result);
    Py_DECREF(result);
    return truth;
}

bool python_compare(PyObject* a, PyObject* b, int op) {
    SortCall* call = SortCall::current();
    PyThreadState* released = call != nullptr ? call->released_state() : nullptr;
    PyGILState_STATE state{};
    if (released != nullptr) {
        retake_lock(released);
    } else {
        state = take_lock();
    }
    int result = 0;
    bool interrupted = false;
    // Nothing in here has a destructor: should the interpreter end this thread
    // inside the comparison, no cleanup may run before it is parked.
    try {
        result = rich_compare_bool(a, b, op);
        if (result < 0) {
            if (call != nullptr && pending_error_interrupts()) {
                call->interrupt();
                interrupted = true;
            } else {
                PyErr_Clear();
            }
        } else if (call != nullptr && call->signal_check_due() && PyErr_CheckSignals() < 0) {
            call->interrupt();
            interrupted = true;
        }
    } catch (...) {
        park_thread();
    }
    if (released != nullptr) {
        PyEval_SaveThread();
    } else {
        PyGILState_Release(state);
    }
    if (interrupted) throw SortInterrupted{};
    return result == 1;
}

}  // namespace tembric::bindings
