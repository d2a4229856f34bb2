// Threads: the thread count of the process, the one team runner every
// threaded sort starts its threads with, the rows of an array shared out over
// threads, and the vector kernels on several threads for large arrays.
//
// A sort of at least kParallelMinSize elements may use up to thread_count()
// threads, the calling thread included. They are started for the call and
// joined before it returns, so nothing outlives a call (a fork() finds no
// pool to inherit), and they only ever touch the call's data.
#pragma once

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "tembric/sorting/kernels/kernel_types.hpp"

namespace tembric::sorting::parallel {

// The environment variable that caps the thread count: a positive integer,
// spaces around it allowed. Any other value that is not empty is ignored (and
// reported by unrecognised_thread_setting()).
inline constexpr const char* kThreadsVariable = "TEMBRIC_NUM_THREADS";

// Below this many elements one thread sorts: starting threads costs more than
// it saves.
inline constexpr std::size_t kParallelMinSize = 200000;

// Threads of one sort of one array at most: its per-thread tables are fixed
// arrays of this size, so a sort allocates nothing per thread.
inline constexpr unsigned kMaxSortThreads = 17;

// The CPUs this process may run on (its affinity mask), capped by the
// environment variable when that holds a positive integer; at least 1.
unsigned thread_count() noexcept;

// The value of the variable when it is ignored (set, not empty, and no
// positive integer); empty otherwise. The module warns of it.
std::string unrecognised_thread_setting();

// Runs body(t, team, sync) on a team of up to `threads` threads, t = 0 on the
// calling one and team the number of them; sync is a barrier of the team.
// Helpers that cannot be started are done without: the team is fixed once
// the helpers are up, before any of them runs body. Every helper is joined
// before the call returns. body must not throw.
template <class Body>
void run_team(unsigned threads, Body&& body) noexcept {
    const unsigned wanted = threads > 1 ? threads - 1 : 0;
    const std::unique_ptr<std::thread[]> helpers(wanted > 0 ? new (std::nothrow) std::thread[wanted] : nullptr);
    std::mutex mutex;
    std::condition_variable gate;
    bool open = false;
    unsigned team = 1;
    std::optional<std::barrier<>> sync;
    unsigned started = 0;
    for (; helpers && started < wanted; ++started) {
        try {
            helpers[started] = std::thread([&, t = started + 1] {
                {
                    std::unique_lock lock(mutex);
                    gate.wait(lock, [&] { return open; });
                }
                body(t, team, *sync);
            });
        } catch (...) {
            break;
        }
    }
    team = started + 1;
    sync.emplace(static_cast<std::ptrdiff_t>(team));
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    gate.notify_all();
    body(0u, team, *sync);
    for (unsigned i = 0; i < started; ++i) helpers[i].join();
}

// Runs task(row, threads_for_the_row) for rows 0..rows-1 of n elements each.
// One row gets every thread; several rows are shared out over the threads,
// one thread each, once there is enough work to pay for starting them
// (kParallelMinSize elements in all). The threads are joined before the call
// returns; an exception of a row is raised from the call (the rows not
// started yet are then left alone).
template <class Task>
void for_each_row(std::size_t rows, std::size_t n, unsigned threads, Task task) {
    if (rows == 1) {
        task(std::size_t{0}, threads);
        return;
    }
    const bool share = threads > 1 && rows * n >= kParallelMinSize;
    const unsigned workers = share ? static_cast<unsigned>(std::min<std::size_t>(threads, rows)) : 1;
    if (workers <= 1) {
        for (std::size_t r = 0; r < rows; ++r) task(r, 1u);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    run_team(workers, [&](unsigned, unsigned, std::barrier<>&) noexcept {
        try {
            for (std::size_t r; !failed.load(std::memory_order_relaxed) && (r = next.fetch_add(1)) < rows;) task(r, 1u);
        } catch (...) {
            if (!failed.exchange(true)) failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

// Sorts unique-order data (integers, or floats with no NaN and not zeros of
// both signs) ascending by the vector kernels, on up to `threads` threads.
// Requires vector::available(); the engine (numeric_sort.hpp) chooses.
template <KernelElement T>
void sort_with_kernels(std::span<T> a, unsigned threads) noexcept;

}  // namespace tembric::sorting::parallel
