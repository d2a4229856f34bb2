// NumPy's own array type, recognised without trusting the module that is
// registered as "numpy". Shared by both extension modules, which read the
// fields of NumPy arrays directly (NumPy's C headers; no NumPy function is
// called) and so must know that an object really is one.
#pragma once

#include <cstring>

#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/ndarraytypes.h>

namespace tembric::bindings {

// Whether type is NumPy's own array type, whose objects may be read through
// the array structure below. A module registered as "numpy" may be anything
// (a stub, a file that shadows NumPy on the path), and so may its "ndarray".
// Every class defined in Python is a heap type, whatever name it claims;
// NumPy's array type is a static type of the extension, named
// "numpy.ndarray", whose objects hold at least the array structure this
// module was compiled against (an older NumPy with a smaller structure is
// left to the view). Only an extension module could forge all of that, and
// extension code can crash the process anyway.
inline bool is_numpy_array_type(PyObject* type) noexcept {
    if (type == nullptr || !PyType_Check(type)) return false;
    auto* const t = reinterpret_cast<PyTypeObject*>(type);
    return (t->tp_flags & Py_TPFLAGS_HEAPTYPE) == 0 && t->tp_name != nullptr &&
           std::strcmp(t->tp_name, "numpy.ndarray") == 0 &&
           t->tp_basicsize >= static_cast<Py_ssize_t>(sizeof(PyArrayObject_fields));
}

// numpy.ndarray once NumPy is imported and its ndarray passes the check above
// (an object can only be an array then); null before. Only a type that passed
// is kept, for the life of the process: a forged module seen first is looked
// at again on the next call, so a real NumPy imported later is still used.
inline PyTypeObject* numpy_array_type() noexcept {
    static PyTypeObject* verified = nullptr;
    if (verified != nullptr) return verified;
    PyObject* name = PyUnicode_FromString("numpy");
    PyObject* numpy = name != nullptr ? PyImport_GetModule(name) : nullptr;
    Py_XDECREF(name);
    PyObject* ndarray = numpy != nullptr ? PyObject_GetAttrString(numpy, "ndarray") : nullptr;
    Py_XDECREF(numpy);
    if (is_numpy_array_type(ndarray)) verified = reinterpret_cast<PyTypeObject*>(ndarray);  // reference kept
    else Py_XDECREF(ndarray);
    if (PyErr_Occurred()) PyErr_Clear();
    return verified;
}

}  // namespace tembric::bindings
