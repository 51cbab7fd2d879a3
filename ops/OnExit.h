#pragma once

#include <functional>
#include <utility>

namespace zv {

// Runs its function when it goes out of scope, so an observer's Ended events come on every
// path, adapter errors and aborted waits included.
class OnExit {
public:
    explicit OnExit(std::function<void()> f) : f_(std::move(f)) {}
    ~OnExit() { f_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    std::function<void()> f_;
};

}  // namespace zv
