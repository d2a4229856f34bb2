// The element types of the vector kernels and of the numeric engine, written
// once: the integers of 32 and 64 bits and the two float types. Kernel tables,
// entry points and typed tests are derived from this list; a new type is one
// entry here plus its traits in each level's layer (vector_avx2.cpp, ...).
#pragma once

#include <cstdint>

#include "tembric/type_list.hpp"

// X(T) for each kernel type, in the order of KernelTypes: for what a type list
// cannot make, explicit instantiations in the source files of the entries.
#define TEMBRIC_KERNEL_TYPES(X) X(std::int32_t) X(std::uint32_t) X(std::int64_t) X(std::uint64_t) X(float) X(double)

namespace tembric::sorting {

#define TEMBRIC_KERNEL_TYPE_LIST_ENTRY(T) , TypeList<T>
using KernelTypes = concat_lists_t<TypeList<> TEMBRIC_KERNEL_TYPES(TEMBRIC_KERNEL_TYPE_LIST_ENTRY)>;
#undef TEMBRIC_KERNEL_TYPE_LIST_ENTRY

// The types the kernels and the engine sort.
template <class T>
concept KernelElement = list_contains<T, KernelTypes>;

}  // namespace tembric::sorting
