// The lock, interrupt and comparison plumbing of the list records.
#include <chrono>
#include <thread>

#include "bindings.hpp"
#include "list_records.hpp"

namespace tembric::bindings {

void park_thread() noexcept {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

SortCall::~SortCall() {
    current_ = outer_;
    for (PyObject* code : handler_codes_) Py_DECREF(code);
}

namespace {

// The code object behind a signal handler: a function's own, a method's or a
// partial's function's, or a callable object's __call__; null for handlers
// written in C (the defaults, SIG_IGN, SIG_DFL) and anything else. A new
// reference; no error is left pending.
PyObject* handler_code(PyObject* handler) {
    constexpr int kMaxWrappers = 4;  // a partial of a method of a callable object, and one more
    PyObject* current = Py_NewRef(handler);
    for (int step = 0; step <= kMaxWrappers && current != nullptr; ++step) {
        if (PyFunction_Check(current)) {
            PyObject* code = Py_NewRef(PyFunction_GetCode(current));
            Py_DECREF(current);
            return code;
        }
        PyObject* next = nullptr;
        for (const char* attribute : {"__func__", "func", "__call__"}) {
            if (PyObject_HasAttrString(current, attribute)) {
                next = PyObject_GetAttrString(current, attribute);
                break;
            }
        }
        if (next == current) Py_CLEAR(next);  // a __call__ that is itself: a C function
        Py_DECREF(current);
        current = next;
    }
    Py_XDECREF(current);
    PyErr_Clear();
    return nullptr;
}

// The code objects of the Python signal handlers installed now (new references).
std::vector<PyObject*> read_handler_codes() {
    std::vector<PyObject*> codes;
    PyObject* signal = PyImport_ImportModule("signal");
    PyObject* valid = signal != nullptr ? PyObject_CallMethod(signal, "valid_signals", nullptr) : nullptr;
    PyObject* iterator = valid != nullptr ? PyObject_GetIter(valid) : nullptr;
    if (iterator != nullptr) {
        while (PyObject* signum = PyIter_Next(iterator)) {
            PyObject* handler = PyObject_CallMethod(signal, "getsignal", "O", signum);
            Py_DECREF(signum);
            if (handler == nullptr) {
                PyErr_Clear();
                continue;
            }
            if (PyObject* code = handler_code(handler)) codes.push_back(code);
            Py_DECREF(handler);
        }
        Py_DECREF(iterator);
    }
    Py_XDECREF(valid);
    Py_XDECREF(signal);
    PyErr_Clear();
    return codes;
}

}  // namespace

bool SortCall::error_from_signal_handler() noexcept {
    if (!on_main_thread()) return false;
    // The pending error is taken out to read its traceback and put back.
    KeptError error;
    error.keep();
    bool from_handler = false;
    PyObject* traceback = error.traceback();  // borrowed
    if (traceback != nullptr && PyTraceBack_Check(traceback)) {
        if (!handler_codes_read_) {
            handler_codes_ = read_handler_codes();
            handler_codes_read_ = true;
        }
        for (auto* tb = reinterpret_cast<PyTracebackObject*>(traceback); tb != nullptr && !from_handler;
             tb = tb->tb_next) {
            PyCodeObject* code = PyFrame_GetCode(tb->tb_frame);
            for (PyObject* handler : handler_codes_) from_handler |= handler == reinterpret_cast<PyObject*>(code);
            Py_DECREF(code);
        }
    }
    error.restore();
    return from_handler;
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

// The names of the order comparisons' methods, and object's own methods of
// those names, which answer NotImplemented and run no code (read once, with
// the lock held, by the first comparison that needs them; both live as long
// as the interpreter).
struct DefaultOrderMethods {
    PyObject* name[Py_GE + 1] = {};
    PyObject* method[Py_GE + 1] = {};

    DefaultOrderMethods() {
        static constexpr const char* kNames[Py_GE + 1] = {"__lt__", "__le__", "__eq__", "__ne__", "__gt__", "__ge__"};
        for (int op : {Py_LT, Py_LE, Py_GT, Py_GE}) {
            name[op] = PyUnicode_InternFromString(kNames[op]);
            method[op] = name[op] != nullptr ? _PyType_Lookup(&PyBaseObject_Type, name[op]) : nullptr;
        }
        PyErr_Clear();
    }
};

// Whether the comparison method for op (an order comparison) of x's type is
// object's own: the interpreter's call of it answers NotImplemented and runs
// no code, so leaving it out changes nothing that can be seen. A class that
// defines __lt__ alone makes every > and <= of a sort such a call and then
// the reflected one, and the left-out call was half of their cost. The
// type's method cache answers the lookup.
bool order_method_is_default(PyObject* x, int op) {
    if (op != Py_LT && op != Py_LE && op != Py_GT && op != Py_GE) return false;
    static const DefaultOrderMethods defaults;
    PyObject* const own = defaults.method[op];
    return own != nullptr && _PyType_Lookup(Py_TYPE(x), defaults.name[op]) == own;
}

// The interpreter's rich comparison, step for step: the reflected method of a
// right operand of a proper subtype first, then the left operand's method,
// then the reflected one, each left out where it is object's own order method
// (order_method_is_default). Where every method answers NotImplemented, this
// returns NotImplemented (a new reference) where the interpreter raises. No
// recursion guard of its own: it runs at the top of a comparison, and every
// comparison nested inside goes through the interpreter's guarded one.
PyObject* rich_compare_or_not_implemented(PyObject* a, PyObject* b, int op) {
    bool reflected_done = false;
    richcmpfunc f = nullptr;
    if (Py_TYPE(a) != Py_TYPE(b) && PyType_IsSubtype(Py_TYPE(b), Py_TYPE(a)) &&
        (f = Py_TYPE(b)->tp_richcompare) != nullptr) {
        reflected_done = true;
        if (!order_method_is_default(b, swapped(op))) {
            PyObject* result = f(b, a, swapped(op));
            if (result != Py_NotImplemented) return result;
            Py_DECREF(result);
        }
    }
    if ((f = Py_TYPE(a)->tp_richcompare) != nullptr && !order_method_is_default(a, op)) {
        PyObject* result = f(a, b, op);
        if (result != Py_NotImplemented) return result;
        Py_DECREF(result);
    }
    if (!reflected_done && (f = Py_TYPE(b)->tp_richcompare) != nullptr && !order_method_is_default(b, swapped(op))) {
        PyObject* result = f(b, a, swapped(op));
        if (result != Py_NotImplemented) return result;
        Py_DECREF(result);
    }
    return Py_NewRef(Py_NotImplemented);
}

// The interpreter's error for operands that no method orders.
void raise_unsupported(PyObject* a, PyObject* b, int op) {
    static constexpr const char* kSymbols[Py_GE + 1] = {"<", "<=", "==", "!=", ">", ">="};
    PyErr_Format(PyExc_TypeError, "'%s' not supported between instances of '%.100s' and '%.100s'", kSymbols[op],
                 Py_TYPE(a)->tp_name, Py_TYPE(b)->tp_name);
}

}  // namespace

int rich_compare_bool(PyObject* a, PyObject* b, int op) {
    // a > b where a's class leaves > to object (it defines < alone, say) is
    // the reflected b < a: asked directly, without the call that answers
    // NotImplemented first. Everything else the interpreter asks as it asks it.
    if (op != Py_LE) {
        if (op != Py_GT || !order_method_is_default(a, op)) return PyObject_RichCompareBool(a, b, op);
        PyObject* result = rich_compare_or_not_implemented(a, b, op);
        if (result == nullptr) return -1;
        if (result == Py_NotImplemented) {
            Py_DECREF(result);
            raise_unsupported(a, b, op);
            return -1;
        }
        const int truth = PyBool_Check(result) ? result == Py_True : PyObject_IsTrue(result);
        Py_DECREF(result);
        return truth;
    }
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

namespace {

// The interpreter's switch interval; its default where it cannot be read.
std::chrono::steady_clock::duration read_switch_interval() noexcept {
    constexpr double kDefaultSeconds = 0.005;
    double seconds = kDefaultSeconds;
    PyObject* get = PySys_GetObject("getswitchinterval");  // borrowed
    PyObject* value = get != nullptr ? PyObject_CallNoArgs(get) : nullptr;
    if (value != nullptr) {
        seconds = PyFloat_AsDouble(value);
        Py_DECREF(value);
    }
    if (PyErr_Occurred() != nullptr || !(seconds > 0.0)) {
        PyErr_Clear();
        seconds = kDefaultSeconds;
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// A comparison of a sort that keeps the lock: no lock to take; an interrupt
// (or a signal handler's exception) ends the sort, any other error counts as
// false. The interpreter may hand the lock over inside the comparison and, if
// it shuts down meanwhile, end this thread when it takes the lock back: the
// thread is parked there as in python_compare, so nothing in the try block
// has a destructor.
bool compare_with_lock_kept(SortCall& call, PyObject* a, PyObject* b, int op) {
    int result = 0;
    bool interrupted = false;
    try {
        result = rich_compare_bool(a, b, op);
        if (result < 0) {
            if (pending_error_interrupts() || call.error_from_signal_handler()) {
                call.interrupt();
                interrupted = true;
            } else {
                PyErr_Clear();
            }
        } else if (call.signal_check_due()) {
            if (PyErr_CheckSignals() < 0) {
                call.interrupt();
                interrupted = true;
            } else {
                call.give_turn_if_due();
            }
        }
    } catch (...) {
        park_thread();
    }
    if (interrupted) throw SortInterrupted{};
    return result == 1;
}

}  // namespace

void SortCall::give_turn_if_due() noexcept {
    const auto now = std::chrono::steady_clock::now();
    if (switch_interval_.count() < 0) switch_interval_ = read_switch_interval();
    // Twice the interval: a thread waiting for the lock asks for it only once
    // a whole interval has passed without the lock changing hands, and each
    // release here wakes it and starts its interval anew. Released every
    // interval, the lock would be taken back each time before the waiting
    // thread asked, and that thread would never run. Released after twice the
    // interval, the waiting thread has asked by then, and the release waits
    // until it has the lock.
    if (now - last_turn_ < 2 * switch_interval_) return;
    retake_lock(PyEval_SaveThread());
    last_turn_ = std::chrono::steady_clock::now();
}

bool python_compare(PyObject* a, PyObject* b, int op) {
    SortCall* call = SortCall::current();
    if (call != nullptr && call->keeps_lock()) return compare_with_lock_kept(*call, a, b, op);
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
            if (call != nullptr && (pending_error_interrupts() || call->error_from_signal_handler())) {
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
