// Interrupting a long sort.
//
// The core knows nothing of Python, yet a user who presses Ctrl-C during a
// sort that runs for seconds expects it to stop. So the longer-running
// algorithms keep an InterruptPoll and tell it, at natural points (after a
// pass of a quadratic sort, an insertion, a partition, a merge), how many
// steps they have done since. Every kStepsPerClockRead steps the poll reads
// the clock, and once kInterruptCheckInterval has passed since it last did so
// it calls the hook that the bindings installed. The hook returns to let the
// sort go on, or throws to end it: the exception leaves the algorithm like any
// other, and every point at which an algorithm polls is one where its data is
// a permutation of its input (no element held aside, no merge half done), so
// the data is left that way.
//
// A poll between the natural points costs a subtraction and a branch on a
// counter held in a register; a clock read costs about 20 ns and comes after
// hundreds of thousands of steps; the hook is called a few times a second at
// most. Algorithms whose running time stays short at any size a user would
// try (the linear ones) and the vector kernels do not poll.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

namespace tembric::core {

// Called now and then during a long sort; throws to end it.
using InterruptHook = void (*)();

// Steps between clock reads: a fraction of a millisecond of the cheapest
// steps (an integer comparison and swap, about 1 ns), a few milliseconds of
// dearer ones (comparisons of long texts). A clock read (steady_clock, about
// 20 ns through the vDSO) then costs under 0.01 % of the work.
inline constexpr std::size_t kStepsPerClockRead = std::size_t{1} << 18;

// Time between hook calls: short against the half second a user waits for
// Ctrl-C, long against the cost of the bindings' hook where it has to take the
// interpreter lock back (which can wait for another thread's switch interval,
// 5 ms by default, so at most a tenth of the time in the worst case).
inline constexpr std::chrono::milliseconds kInterruptCheckInterval{50};

namespace interrupt_detail {

inline std::atomic<InterruptHook> hook{nullptr};
inline std::atomic<std::chrono::steady_clock::rep> interval{
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(kInterruptCheckInterval).count()};

}  // namespace interrupt_detail

// Installs hook (null: none), to be called every `every` at most.
inline void set_interrupt_hook(InterruptHook hook,
                               std::chrono::steady_clock::duration every = kInterruptCheckInterval) noexcept {
    interrupt_detail::interval.store(every.count(), std::memory_order_relaxed);
    interrupt_detail::hook.store(hook, std::memory_order_release);
}

inline InterruptHook interrupt_hook() noexcept { return interrupt_detail::hook.load(std::memory_order_acquire); }

// The poll of one sort call; a local of the algorithm, passed by reference to
// its helpers. Throws only what the hook throws.
class InterruptPoll {
public:
    // Counts `steps` more steps (comparisons or moves) of work done.
    void operator()(std::size_t steps) {
        if (steps < remaining_) [[likely]] {
            remaining_ -= steps;
            return;
        }
        read_clock();
    }

private:
    [[gnu::noinline]] void read_clock() {
        remaining_ = kStepsPerClockRead;
        const InterruptHook hook = interrupt_hook();
        if (hook == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_call_) return;
        next_call_ = now + std::chrono::steady_clock::duration(
                               interrupt_detail::interval.load(std::memory_order_relaxed));
        hook();
    }

    std::size_t remaining_ = kStepsPerClockRead;
    std::chrono::steady_clock::time_point next_call_{};  // the first clock read calls the hook
};

}  // namespace tembric::core
