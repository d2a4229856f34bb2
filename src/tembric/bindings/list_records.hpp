// Element records of the list sorts: one record per list element, carrying the
// element's object handle and a key that compares without Python, and their
// relations for the sorting family.
//
// `obj` is borrowed: the list entry points keep a reference to every element
// for the whole sort (see list_entry.cpp), so a record never owns one. Only
// ObjectItem and IntItem records without a key ask the interpreter; every
// other comparison runs on plain numbers or bytes, without the interpreter lock.
#pragma once

#include <nanobind/nanobind.h>  // Python.h, in the order the binding library wants

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tembric/sorting/common/elements.hpp"
#include "list_keys.hpp"

namespace tembric::bindings {

// The key of an int-first list element that Python alone can order.
struct IntItem {
    PyObject* obj;
    std::int64_t key;
    bool has_key;  // false: compared through Python
};

struct ComplexItem {
    PyObject* obj;
    float re;
    float im;
};

struct FloatItem {
    PyObject* obj;
    double value;
};

struct ObjectItem {
    PyObject* obj;
};

struct StrItem {
    PyObject* obj;
    const char* utf8;  // the string's own cached UTF-8 buffer; null when obj is no str
    std::size_t len;   // bytes at utf8
};

// ---------------------------------------------------------------------------
// The interpreter lock, taken back by a thread that released it for a sort.
//
// While the interpreter shuts down, a thread other than the one shutting it
// down that tries to take the lock is ended by the interpreter with a forced
// unwind of its stack (pthread_exit). That unwind must not go on: it would run
// the sort's cleanups, which take the lock again, and reach the binding
// library's handlers, which cannot rethrow it; either ends the process with an
// abort. So every place that takes the lock back catches the unwind and parks
// the thread for good instead: it holds no lock then, and the process ends
// normally around it.

// Parks the calling thread until the process ends.
[[noreturn]] void park_thread() noexcept;

// The unwind is caught with catch (...): it is the only exception the C calls
// inside those try blocks can raise, and it carries no exception object that a
// typed handler could bind to.

// PyEval_RestoreThread that parks the thread rather than let the interpreter
// end it. The sorting thread takes the lock back with its own thread state,
// as the interpreter's threads do: PyGILState_Ensure would not do, since once
// the interpreter is gone it no longer finds that state and builds a new one
// from freed data.
inline void retake_lock(PyThreadState* state) noexcept {
    try {
        PyEval_RestoreThread(state);
    } catch (...) {
        park_thread();
    }
}

// PyGILState_Ensure that parks the thread rather than let the interpreter end
// it; for a comparison outside a list sort, which does not occur.
inline PyGILState_STATE take_lock() noexcept {
    try {
        return PyGILState_Ensure();
    } catch (...) {
        park_thread();
    }
}

// ---------------------------------------------------------------------------
// Interrupts.
//
// A KeyboardInterrupt or SystemExit raised by a Python comparison, or any
// exception raised by a signal handler, between comparisons or inside one
// (the interpreter runs the handlers from the comparison's own Python code,
// and their exception leaves the comparison like its own), ends the
// sort: the call keeps the exception, the comparison throws SortInterrupted,
// which unwinds the algorithm (the records are the call's own copy, so the
// list's items are still in their previous order), and the call raises the
// exception once the list is whole again. Every other comparison error counts
// as false. Records that compare without Python do not look at signals: a
// count of their comparisons to decide when to look would cost more than the
// comparisons themselves.

// Thrown by a comparison once its sort is interrupted; caught by the list
// entry point that started the sort.
struct SortInterrupted {};

// An exception taken out of the interpreter's error indicator.
class KeptError {
public:
    KeptError() noexcept = default;
    KeptError(const KeptError&) = delete;
    KeptError& operator=(const KeptError&) = delete;
    ~KeptError() { clear(); }  // with the interpreter lock held

    explicit operator bool() const noexcept { return value_ != nullptr; }

    // Moves the pending error into this object.
    void keep() noexcept {
        clear();
#if PY_VERSION_HEX >= 0x030C0000
        value_ = PyErr_GetRaisedException();
#else
        PyErr_Fetch(&type_, &value_, &traceback_);
        PyErr_NormalizeException(&type_, &value_, &traceback_);
#endif
    }
    // The kept exception's traceback (borrowed), or null.
    PyObject* traceback() const noexcept {
#if PY_VERSION_HEX >= 0x030C0000
        return value_ != nullptr ? reinterpret_cast<PyBaseExceptionObject*>(value_)->traceback : nullptr;
#else
        return traceback_;
#endif
    }
    // Moves the kept exception back into the error indicator.
    void restore() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
        PyErr_SetRaisedException(value_);
#else
        PyErr_Restore(type_, value_, traceback_);
        type_ = traceback_ = nullptr;
#endif
        value_ = nullptr;
    }

private:
    void clear() noexcept {
        Py_CLEAR(value_);
#if PY_VERSION_HEX < 0x030C0000
        Py_CLEAR(type_);
        Py_CLEAR(traceback_);
#endif
    }

    PyObject* value_ = nullptr;
#if PY_VERSION_HEX < 0x030C0000
    PyObject* type_ = nullptr;
    PyObject* traceback_ = nullptr;
#endif
};

// The state one list sort shares with its comparisons, which run on the
// sorting thread: created and destroyed with the interpreter lock held. Sorts
// nest (a comparison may sort another list), so each call remembers the one
// it runs inside on the same thread.
class SortCall {
public:
    SortCall() noexcept : outer_(current_) { current_ = this; }
    ~SortCall();
    SortCall(const SortCall&) = delete;
    SortCall& operator=(const SortCall&) = delete;

    // The innermost sort of the calling thread, or null.
    static SortCall* current() noexcept { return current_; }

    // Whether the signal handlers are to run after this Python comparison:
    // after every 64th, a small share of the comparisons' own cost.
    bool signal_check_due() noexcept { return (++python_comparisons_ & 63) == 0; }

    // The thread state this sort released the lock with, or null while it
    // holds the lock.
    PyThreadState* released_state() const noexcept { return released_; }

    // Whether the sort keeps the lock for its comparisons (LockKept).
    bool keeps_lock() const noexcept { return keeps_lock_; }

    // Lets other threads have the lock if the sort has kept it for twice the
    // interpreter's switch interval; called with the lock held, between
    // comparisons.
    void give_turn_if_due() noexcept;

    // Whether the pending error of a comparison was raised by a signal
    // handler (or by code a handler called): its traceback passes through the
    // code of a Python function installed as a handler. Only the main thread
    // runs handlers, and an error without a Python frame in its traceback
    // (raised by C code, such as a TypeError of unorderable types) did not
    // pass through one, so the common errors cost one or two pointer reads.
    // The handlers are read once per sort, when first needed.
    bool error_from_signal_handler() noexcept;

    // Keeps the pending error as the exception that ends the sort.
    void interrupt() noexcept { interrupt_.keep(); }

    // Raises the exception that ended the sort, if any (lock held).
    void raise_if_interrupted();

private:
    // Initial-exec: read without a call on every Python comparison.
    [[gnu::tls_model("initial-exec")]] static inline constinit thread_local SortCall* current_ = nullptr;
    SortCall* outer_;
    unsigned python_comparisons_ = 0;
    PyThreadState* released_ = nullptr;
    bool keeps_lock_ = false;
    std::chrono::steady_clock::time_point last_turn_{};
    std::chrono::steady_clock::duration switch_interval_{-1};  // read on first need
    KeptError interrupt_;
    std::vector<PyObject*> handler_codes_;  // strong references, released by the destructor
    bool handler_codes_read_ = false;

    friend class LockReleased;
    friend class LockKept;
};

// Releases the interpreter lock for the sort of a call and takes it back at
// the end, parking the thread there if the interpreter is shutting down.
class LockReleased {
public:
    explicit LockReleased(SortCall& call) noexcept : call_(call) { call_.released_ = PyEval_SaveThread(); }
    ~LockReleased() {
        PyThreadState* state = call_.released_;
        call_.released_ = nullptr;
        retake_lock(state);
    }
    LockReleased(const LockReleased&) = delete;
    LockReleased& operator=(const LockReleased&) = delete;

private:
    SortCall& call_;
};

// Keeps the interpreter lock for the sort of a call whose comparisons mostly
// ask Python: taking it back for each of them would cost about a quarter of
// the sort. Other threads still run: the interpreter's own code inside a
// comparison hands the lock over as usual, and between comparisons the sort
// gives it up every two switch intervals (sys.getswitchinterval()), so that a
// waiting thread has asked for it by then, as it asks the interpreter's
// evaluation loop.
class LockKept {
public:
    explicit LockKept(SortCall& call) noexcept : call_(call) {
        call_.keeps_lock_ = true;
        call_.last_turn_ = std::chrono::steady_clock::now();
    }
    ~LockKept() { call_.keeps_lock_ = false; }
    LockKept(const LockKept&) = delete;
    LockKept& operator=(const LockKept&) = delete;

private:
    SortCall& call_;
};

// Whether the pending error ends a sort rather than count as a false comparison.
inline bool pending_error_interrupts() noexcept {
    return PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) || PyErr_ExceptionMatches(PyExc_SystemExit);
}

// ---------------------------------------------------------------------------
// Python comparisons.

// PyObject_RichCompareBool for a sort: -1 when the comparison raised, else
// the truth of its result. Where neither operand supports <= -- both sides
// answer NotImplemented, for which the interpreter raises TypeError -- the
// answer comes from < as with total ordering: a <= b is not b < a (a > b is
// b < a already, by the interpreter's reflection). Every comparison an
// operand does support makes exactly the calls the interpreter makes. The
// lock is held.
int rich_compare_bool(PyObject* a, PyObject* b, int op);

// One Python comparison from a sorting thread. A sort that keeps the lock
// (LockKept) compares at once and gives other threads their turn when due;
// otherwise the thread holds no lock and takes it for this comparison alone. A comparison that raises counts as
// false, its error cleared, unless it is an interrupt: then the sort ends
// (SortInterrupted). The signal handlers run after every 64th comparison.
bool python_compare(PyObject* a, PyObject* b, int op);

// Three-way comparison of UTF-8 texts by unsigned bytes, a proper prefix
// first: the code point order of valid UTF-8, which is Python's str order.
inline int compare_utf8(const StrItem& a, const StrItem& b) noexcept {
    const std::size_t common = a.len < b.len ? a.len : b.len;
    if (common != 0) {  // a null pointer (non-str element) never reaches memcmp
        const int c = std::memcmp(a.utf8, b.utf8, common);
        if (c != 0) return c;
    }
    return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

}  // namespace tembric::bindings

namespace tembric::sorting {

// Keys compare as signed integers when both records have one (as
// IntKeyRecord); otherwise the interpreter decides, which orders big integers
// and non-integral floats exactly against everything numeric. A NaN float
// holds the smallest key; the interpreter would call it neither smaller nor
// greater than a keyless element, so against one it is still ranked below, as
// its key says.
template <>
struct Relations<bindings::IntItem> : OperatorRelations<bindings::IntItem> {
    using T = bindings::IntItem;
    [[gnu::always_inline]] static bool relation(const T& a, const T& b, int op) {
        return a.has_key && b.has_key ? numeric_relation(a.key, b.key, op) : keyless(a, b, op);
    }

private:
    // At most one side is a NaN here: NaN records always have a key.
    static bool keyless(const T& a, const T& b, int op) {
        const bool nan_a = is_nan_float(a);
        const bool nan_b = is_nan_float(b);
        if (nan_a || nan_b) {
            switch (op) {
                case Py_LT: case Py_LE: return nan_a;
                case Py_GT: return nan_b;
                default: return false;  // Py_EQ
            }
        }
        return bindings::python_compare(a.obj, b.obj, op);
    }
    // Needs no lock: the type of an object and the value of a float never change.
    static bool is_nan_float(const T& x) noexcept {
        return x.has_key && x.key == bindings::kNanIntKey && PyFloat_Check(x.obj) &&
               std::isnan(PyFloat_AS_DOUBLE(x.obj));
    }
};

// Ordered by the Morton key of the two parts; equal when both parts are equal
// as floats (so -0.0 equals +0.0 although its key is smaller).
template <>
struct Relations<bindings::ComplexItem> : OperatorRelations<bindings::ComplexItem> {
    using T = bindings::ComplexItem;
    [[gnu::always_inline]] static bool relation(const T& a, const T& b, int op) noexcept {
        if (op == Py_EQ) return a.re == b.re && a.im == b.im;
        return numeric_relation(morton_key(a.re, a.im), morton_key(b.re, b.im), op);
    }
};

// IEEE comparisons of the values, as FloatKeyRecord.
template <>
struct Relations<bindings::FloatItem> : MemberRelations<bindings::FloatItem, &bindings::FloatItem::value> {};

// Every relation is the interpreter's own comparison.
template <>
struct Relations<bindings::ObjectItem> : OperatorRelations<bindings::ObjectItem> {
    using T = bindings::ObjectItem;
    [[gnu::always_inline]] static bool relation(const T& a, const T& b, int op) {
        return bindings::python_compare(a.obj, b.obj, op);
    }
};

// Byte-wise order of the UTF-8 texts; a record always equals itself.
template <>
struct Relations<bindings::StrItem> : OperatorRelations<bindings::StrItem> {
    using T = bindings::StrItem;
    [[gnu::always_inline]] static bool relation(const T& a, const T& b, int op) noexcept {
        if (a.obj == b.obj) return op != Py_LT && op != Py_GT;
        if (op == Py_EQ) return a.len == b.len && (a.len == 0 || std::memcmp(a.utf8, b.utf8, a.len) == 0);
        return three_way_relation(bindings::compare_utf8(a, b), op);
    }
};

}  // namespace tembric::sorting
