#include "threads.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "tembric/sorting/kernels/vector_sort.hpp"

namespace tembric::sorting::parallel {

namespace {

unsigned affinity_count() noexcept {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

// A positive decimal integer, spaces around it allowed, or 0 for anything
// else (unset, empty, signs, other characters, overflow).
unsigned parse_cap(const char* text) noexcept {
    if (text == nullptr) return 0;
    const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
    while (is_space(*text)) ++text;
    unsigned long value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 1u << 20) return 0;
    }
    if (p == text) return 0;
    while (is_space(*p)) ++p;
    return *p == '\0' ? static_cast<unsigned>(value) : 0;
}

// Work sharing: a task is a range still to sort. A worker takes a task,
// splits it while it is large and the split budget lasts, leaving one part
// for the others, and sorts what remains. Tasks live in a fixed array; when
// it is full the worker sorts the part itself, so nothing is allocated.
template <class T>
class Pool {
public:
    Pool(T* a, std::size_t n, unsigned threads)
        : grain_(n / (4 * static_cast<std::size_t>(threads)) + 1) {
        tasks_[0] = {a, n, 0};
        queued_ = 1;
        pending_ = 1;
    }

    void work() noexcept {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return queued_ > 0 || pending_ == 0; });
            if (queued_ == 0) return;  // every task finished
            Task task = tasks_[--queued_];
            lock.unlock();
            run(task);
            lock.lock();
            if (--pending_ == 0) ready_.notify_all();
        }
    }

private:
    struct Task {
        T* a;
        std::size_t n;
        int depth;
    };
    static constexpr std::size_t kMaxTasks = 64;
    // Splits per chain of tasks: enough for balanced parts on many threads,
    // few enough that splitting costs a bounded number of passes whatever the
    // data (another thread writing the array included).
    static constexpr int kMaxDepth = 12;

    void run(Task task) noexcept {
        while (task.n > grain_ && task.depth < kMaxDepth) {
            const std::size_t k = vector::split(std::span<T>(task.a, task.n));
            if (k == 0 || k >= task.n) break;
            const Task right{task.a + k, task.n - k, task.depth + 1};
            task = {task.a, k, task.depth + 1};
            if (!offer(right)) vector::sort(std::span<T>(right.a, right.n));
        }
        vector::sort(std::span<T>(task.a, task.n));
    }

    bool offer(const Task& task) noexcept {
        std::lock_guard lock(mutex_);
        if (queued_ == kMaxTasks) return false;
        tasks_[queued_++] = task;
        ++pending_;
        ready_.notify_one();
        return true;
    }

    const std::size_t grain_;
    std::mutex mutex_;
    std::condition_variable ready_;
    Task tasks_[kMaxTasks];
    std::size_t queued_ = 0;   // tasks waiting in tasks_
    std::size_t pending_ = 0;  // tasks waiting or running
};

template <class T>
void sort_impl(std::span<T> a, unsigned threads) noexcept {
    if (threads <= 1 || a.size() < kParallelMinSize) {
        vector::sort(a);
        return;
    }
    Pool<T> pool(a.data(), a.size(), threads);
    run_team(std::min(threads, kMaxSortThreads), [&pool](unsigned, unsigned, std::barrier<>&) { pool.work(); });
}

}  // namespace

unsigned thread_count() noexcept {
    const unsigned cpus = affinity_count();
    const unsigned cap = parse_cap(std::getenv(kThreadsVariable));
    return cap > 0 && cap < cpus ? cap : cpus;
}

std::string unrecognised_thread_setting() {
    const char* value = std::getenv(kThreadsVariable);
    if (value == nullptr || *value == '\0' || parse_cap(value) > 0) return {};
    return value;
}

template <KernelElement T>
void sort_with_kernels(std::span<T> a, unsigned threads) noexcept {
    sort_impl(a, threads);
}

#define TEMBRIC_PARALLEL_ENTRY(T) template void sort_with_kernels<T>(std::span<T>, unsigned) noexcept;
TEMBRIC_KERNEL_TYPES(TEMBRIC_PARALLEL_ENTRY)
#undef TEMBRIC_PARALLEL_ENTRY

}  // namespace tembric::sorting::parallel
