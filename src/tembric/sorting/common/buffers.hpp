// Scratch memory of the sorts, in one place: plain scratch arrays, arrays
// offered huge pages, and one block kept from one call to the next. Every
// huge-page request goes through advise_huge_pages, with one page size.
//
// Large arrays come three ways, each measured where it is used, and not made
// one: the radix passes' buffer from the heap aligned to a huge page
// (scatter_buffer: the heap may hand back pages a previous call faulted in),
// the front door's lists from fresh mappings (MappedBuffer: munmap gives the
// pages back at once, where a heap could keep a large block per thread), and
// the distribution pass's second array from new (it must fail without
// throwing, and writes every page once). Whether one of them would do for
// all turns on page faults and the heap's reuse of freed blocks, which
// instruction counts do not show.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tembric::sorting {

// Huge page size of x86-64 and AArch64 Linux with 4 KiB base pages.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks the system to back the whole 4 KiB pages of [p, p + bytes) with huge
// pages where it can (Linux transparent huge pages). Advice only: failure, or
// a system without it, leaves small pages.
inline void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Scratch space for n elements, left uninitialised: every user writes each
// position before reading it. Released when the call ends, also when it raises.
template <class T>
std::unique_ptr<T[]> scratch_buffer(std::size_t n) {
    return std::make_unique_for_overwrite<T[]>(n);
}

struct FreeMemory {
    void operator()(void* p) const noexcept { std::free(p); }
};

// Uninitialised storage for n radix-pass elements. A pass scatters its writes
// over up to 65536 places at once; with 4 KiB pages nearly every write of a
// large buffer misses the TLB, so a buffer of a huge page or more is aligned to
// it and offered huge pages. Throws std::bad_alloc.
template <class T>
std::unique_ptr<T[], FreeMemory> scatter_buffer(std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (n > (std::numeric_limits<std::size_t>::max() - kHugePageBytes) / sizeof(T)) throw std::bad_alloc();
    std::size_t bytes = std::max<std::size_t>(n * sizeof(T), 1);
    void* p = nullptr;
    if (bytes >= kHugePageBytes) {
        bytes = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        p = std::aligned_alloc(kHugePageBytes, bytes);
        if (p != nullptr) advise_huge_pages(p, bytes);
    } else {
        p = std::malloc(bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    return std::unique_ptr<T[], FreeMemory>(static_cast<T*>(p));
}

// n elements of T, uninitialised, released with the buffer. From a huge page
// on, fresh pages mapped for it alone and offered huge pages: a sort of 10^6
// elements writes 24 MiB of fresh memory, and the faults of its 4 KiB pages
// took more time than the sort itself. Throws std::bad_alloc.
template <class T>
class MappedBuffer {
public:
    MappedBuffer() = default;
    explicit MappedBuffer(std::size_t n) : bytes_(n * sizeof(T)) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes_ >= kHugePageBytes) {
            bytes_ = (bytes_ + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
            void* const p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            advise_huge_pages(p, bytes_);
            data_ = static_cast<T*>(p);
            mapped_ = true;
            return;
        }
#endif
        data_ = static_cast<T*>(::operator new(bytes_ == 0 ? 1 : bytes_));
    }
    MappedBuffer(MappedBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), bytes_(other.bytes_), mapped_(other.mapped_) {}
    MappedBuffer& operator=(MappedBuffer&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            bytes_ = other.bytes_;
            mapped_ = other.mapped_;
        }
        return *this;
    }
    ~MappedBuffer() { release(); }

    T* data() const noexcept { return data_; }
    T& operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    void release() noexcept {
        if (data_ == nullptr) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (mapped_) {
            munmap(data_, bytes_);
            data_ = nullptr;
            return;
        }
#endif
        ::operator delete(data_);
        data_ = nullptr;
    }

    T* data_ = nullptr;
    std::size_t bytes_ = 0;
    bool mapped_ = false;
};

// One block of Bytes bytes kept from one call to the next, process-wide, for
// storage whose fresh pages would cost more than the work on it. A call takes
// the block if no other call holds it and gives it back after; the pages it
// touched stay mapped. Allocated at the first take, never released.
template <std::size_t Bytes>
class KeptBlock {
public:
    // The block, or null when another call holds it (or memory is short).
    static void* take() noexcept {
        void* block = slot().exchange(nullptr, std::memory_order_acquire);
        if (block == nullptr && !allocated().exchange(true, std::memory_order_relaxed)) {
            block = ::operator new(Bytes, std::nothrow);
            if (block == nullptr) allocated().store(false, std::memory_order_relaxed);
        }
        return block;
    }
    static void give_back(void* block) noexcept { slot().store(block, std::memory_order_release); }

private:
    static std::atomic<void*>& slot() noexcept {
        static std::atomic<void*> kept{nullptr};
        return kept;
    }
    static std::atomic<bool>& allocated() noexcept {
        static std::atomic<bool> made{false};
        return made;
    }
};

}  // namespace tembric::sorting
