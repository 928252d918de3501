#pragma once
#include "util/Error.h"

#include <atomic>
#include <memory>

namespace sk {

// A cancellation flag shared between the thread that asks and the work that looks. Copies
// share one flag; long work calls `check()` at its natural steps (once per media buffer).
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return flag_->load(std::memory_order_relaxed); }
    // Throws the cancellation error once cancelled.
    void check() const
    {
        if (isCancelled()) throw Error::cancelled();
    }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace sk
