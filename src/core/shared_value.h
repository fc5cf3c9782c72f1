#pragma once
// A value that one thread replaces while others read it: an immutable T behind
// std::shared_ptr<const T>, swapped whole, so a reader holds either the old or the new value and
// keeps it alive for as long as it needs it. (libstdc++ 12's std::atomic<std::shared_ptr> unlocks
// its load with relaxed ordering, which ThreadSanitizer rightly reports as a race; a mutex held
// only for the pointer copy is simple and sound.)
#include <memory>
#include <mutex>
#include <utility>

namespace tolvane {

template <typename T>
class SharedValue {
public:
    explicit SharedValue(std::shared_ptr<const T> value = nullptr) : _value(std::move(value)) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    std::shared_ptr<const T> load() const {
        const std::lock_guard lock(_mutex);
        return _value;
    }

    void store(std::shared_ptr<const T> value) {
        {
            const std::lock_guard lock(_mutex);
            _value.swap(value);
        }
        // `value` now holds the old one, released here, outside the lock.
    }

private:
    mutable std::mutex _mutex;
    std::shared_ptr<const T> _value;
};

}  // namespace tolvane
