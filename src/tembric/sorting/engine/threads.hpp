// The vector kernels on several threads for large arrays, and the thread
// count of the process.
//
// Threads: a sort of at least kParallelMinSize elements may use up to
// thread_count() threads, the calling thread included. They are started for
// the call and joined before it returns, so nothing outlives a call (a fork()
// finds no pool to inherit), and they only ever touch the array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tembric/sorting/kernels/kernel_types.hpp"

namespace tembric::sorting::parallel {

// The environment variable that caps the thread count: a positive integer,
// spaces around it allowed. Any other value that is not empty is ignored (and
// reported by unrecognised_thread_setting()).
inline constexpr const char* kThreadsVariable = "TEMBRIC_NUM_THREADS";

// Below this many elements one thread sorts: starting threads costs more than
// it saves.
inline constexpr std::size_t kParallelMinSize = 200000;

// The CPUs this process may run on (its affinity mask), capped by the
// environment variable when that holds a positive integer; at least 1.
unsigned thread_count() noexcept;

// The value of the variable when it is ignored (set, not empty, and no
// positive integer); empty otherwise. The module warns of it.
std::string unrecognised_thread_setting();

// Sorts unique-order data (integers, or floats with no NaN and not zeros of
// both signs) ascending by the vector kernels, on up to `threads` threads.
// Requires vector::available(); the engine (numeric_sort.hpp) chooses.
template <KernelElement T>
void sort_with_kernels(std::span<T> a, unsigned threads) noexcept;

}  // namespace tembric::sorting::parallel
