// HookPoint: a named operation of a platform class that others may replace,
// keeping the original callable. This is the only form of method exchange in
// the system; there is no general swizzling.
//
// The platform class owns the hook point and calls it where the operation
// runs; the base is its own implementation. install() puts a replacement in
// front: the replacement receives the operation's arguments and the previous
// chain as `original`, which it may call (or not). Installing twice chains
// both: the later replacement runs first and its `original` is the earlier.
//
//     static HookPoint<void(UIWindow&, UIEvent&)>& sendEventHook();   // in UIWindow
//     UIWindow::sendEventHook().install([](UIWindow& w, UIEvent& e, const auto& original) {
//         note(e);
//         original(w, e);
//     });
//
// Threads: install at start-up (it is locked, so any thread may install);
// calls may come from any thread and see a consistent chain.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

template <class Sig>
class HookPoint;

template <class R, class... A>
class HookPoint<R(A...)> {
public:
    using Function = std::function<R(A...)>;
    using Replacement = std::function<R(A..., const Function& original)>;

    HookPoint(std::string name, Function base)
        : name_(std::move(name)), base_(std::make_shared<const Function>(std::move(base))), chain_(base_) {}

    const std::string& name() const { return name_; }

    void install(Replacement replacement) {
        if (!replacement) return;
        std::lock_guard lock(mutex_);
        std::shared_ptr<const Function> previous = chain_;
        chain_ = std::make_shared<const Function>([previous, replacement = std::move(replacement)](A... args) -> R {
            return replacement(std::forward<A>(args)..., *previous);
        });
        ++installed_;
    }

    R operator()(A... args) const {
        std::shared_ptr<const Function> chain;
        {
            std::lock_guard lock(mutex_);
            chain = chain_;
        }
        return (*chain)(std::forward<A>(args)...);
    }

    int installedCount() const {
        std::lock_guard lock(mutex_);
        return installed_;
    }

    // Puts the chain back as it was when made: a test that installs its own
    // replacement keeps what the process installed once meanwhile (the
    // keyboard, the animation engine), which reset() would drop for every
    // later test in the process.
    class Restorer {
    public:
        explicit Restorer(HookPoint& hook) : hook_(hook) {
            std::lock_guard lock(hook.mutex_);
            chain_ = hook.chain_;
            installed_ = hook.installed_;
        }
        ~Restorer() {
            std::lock_guard lock(hook_.mutex_);
            hook_.chain_ = chain_;
            hook_.installed_ = installed_;
        }
        Restorer(const Restorer&) = delete;
        Restorer& operator=(const Restorer&) = delete;

    private:
        HookPoint& hook_;
        std::shared_ptr<const Function> chain_;
        int installed_ = 0;
    };
    [[nodiscard]] Restorer restorer() { return Restorer(*this); }

    // Back to the base alone.
    void reset() {
        std::lock_guard lock(mutex_);
        chain_ = base_;
        installed_ = 0;
    }

private:
    std::string name_;
    std::shared_ptr<const Function> base_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Function> chain_;
    int installed_ = 0;
};
