// Replaces the global allocation functions of the test binary whose one source
// file includes this header. Every allocation goes through
//     void* test_allocate(std::size_t bytes) noexcept;
// which that file defines: it returns the memory (from malloc) or nullptr to
// refuse the request, so tests can count allocations or make them fail.
#pragma once

#include <cstdlib>
#include <new>

void* test_allocate(std::size_t bytes) noexcept;

// The replacements pair malloc with free throughout; the compiler cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t bytes) {
    if (void* p = test_allocate(bytes)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return test_allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return test_allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
