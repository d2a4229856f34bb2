#include "config.hpp"

#include <mutex>
#include <utility>

namespace tembric::core {

namespace {

struct GlobalConfig {
    std::mutex mutex;
    AlgoConfig value;  // all settings unset until the first successful load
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

void set_global_config(AlgoConfig config) {
    GlobalConfig& g = instance();
    std::lock_guard lock(g.mutex);
    g.value = std::move(config);  // the old strings are freed under the lock; they are tiny
}

}  // namespace tembric::core
