/*
 * Gives the calling thread a heap-allocated alternate signal stack through a thread-local object,
 * which registers the memory on construction and unregisters it before freeing it at thread end.
 */
#include "platform/dispatch/SignalStack.h"

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace {

constexpr size_t kMinimumSize = 64 * 1024;

class ThreadStack {
public:
    ThreadStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
        const size_t size = std::max<size_t>(kMinimumSize, static_cast<size_t>(SIGSTKSZ));
        auto memory = std::make_unique<char[]>(size);
        stack_t stack{};
        stack.ss_sp = memory.get();
        stack.ss_size = size;
        // Kept only if the kernel accepted the stack; otherwise the memory is freed here and the
        // destructor does nothing.
        if (sigaltstack(&stack, nullptr) == 0) memory_ = std::move(memory);
    }
    ~ThreadStack() {
        if (!memory_) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    ThreadStack(const ThreadStack&) = delete;
    ThreadStack& operator=(const ThreadStack&) = delete;

private:
    std::unique_ptr<char[]> memory_;
};

}  // namespace

namespace SignalStack {

void ensureForThisThread() { thread_local ThreadStack stack; }

}  // namespace SignalStack
