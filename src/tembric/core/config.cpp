#include "config.hpp"

#include <mutex>
#include <utility>

#include "selection.hpp"

namespace tembric::core {

namespace {

// The configuration and its selection, replaced together under the lock.
struct GlobalConfig {
    std::mutex mutex;
    AlgoConfig value;  // all settings unset until the first successful load
    Selection selection = make_selection(AlgoConfig{});
};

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
