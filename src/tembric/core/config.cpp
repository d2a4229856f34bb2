#include "config.hpp"

#include <mutex>
#include <utility>

#if __has_include(<pthread.h>)
#include <pthread.h>
#endif

#include "selection.hpp"

namespace tembric::core {

namespace {

// The configuration and its selection, replaced together under the lock.
struct GlobalConfig {
    std::mutex mutex;
    AlgoConfig value;  // all settings unset until the first successful load
    Selection selection = make_selection(AlgoConfig{});
};

GlobalConfig& instance();

// A process forked while another thread held the lock would get a copy of it
// that nobody unlocks, and its first sort would wait forever (multiprocessing
// forks by default on Linux). So the forking thread takes the lock around the
// fork: the child's copy of the configuration is whole, and both processes
// unlock their own. The library holds nothing else across calls: its threads
// and buffers live within one call. The handlers are installed when the
// library is loaded, before any thread can take the lock: installed by the
// first call instead, they could miss a fork that another thread starts
// meanwhile while that call goes on to take the lock.
void lock_for_fork() noexcept { instance().mutex.lock(); }
void unlock_after_fork() noexcept { instance().mutex.unlock(); }

#if __has_include(<pthread.h>)
[[maybe_unused]] const bool fork_handlers_installed =
    pthread_atfork(&lock_for_fork, &unlock_after_fork, &unlock_after_fork) == 0;
#endif

GlobalConfig& instance() {
    static GlobalConfig global;  // thread-safe initialisation, destroyed at exit
    return global;
}

}  // namespace

AlgoConfig global_config() {
    GlobalConfig& g = instance();
    std::lock_guard lock(g.mutex);
    return g.value;
}

Selection global_selection() {
    GlobalConfig& g = instance();
    std::lock_guard lock(g.mutex);
    return g.selection;  // a few bytes: no allocation, no string under the lock
}

void set_global_config(AlgoConfig config) {
    const Selection selection = make_selection(config);  // resolved before the lock is taken
    GlobalConfig& g = instance();
    std::lock_guard lock(g.mutex);
    g.value = std::move(config);  // the old strings are freed under the lock; they are tiny
    g.selection = selection;
}

}  // namespace tembric::core
