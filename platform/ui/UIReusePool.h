// UIReusePool: what table and collection views share for reusable views:
// what is registered under each reuse queue (a class, or a nib whose first
// top-level view of the right kind is taken) and the queue of views that left
// the screen. One pool per view; the queue name is the reuse identifier (the
// collection view prefixes the kind of supplementary views).
//
// dequeue hands out the newest queued view after its prepareForReuse, else
// makes one from the registration: `made` runs on every new view, told
// whether it came from a class (still to be initialised) or from a nib
// (already decoded through initWithCoder). A registration that makes nothing
// (a nib without such a view, a class that is not a T) gives null, as does a
// queue nothing was registered under.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime/Object.h"
#include "platform/ui/UINibInstantiating.h"

template <class T>
class UIReusePool {
public:
    enum class Source { Class, Nib };
    using Made = std::function<void(T& view, Source source)>;

    // A null class or nib removes the queue's registration.
    void registerClass(const std::string& queue, Class viewClass) {
        if (!viewClass) registrations_.erase(queue);
        else registrations_[queue] = {viewClass, nullptr};
    }
    void registerNib(const std::string& queue, std::shared_ptr<NSObject> nib) {
        if (!nib) registrations_.erase(queue);
        else registrations_[queue] = {nullptr, std::move(nib)};
    }
    bool isRegistered(const std::string& queue) const { return registrations_.count(queue) != 0; }

    std::shared_ptr<T> dequeue(const std::string& queue, const Made& made) {
        if (auto it = queues_.find(queue); it != queues_.end() && !it->second.empty()) {
            auto view = std::move(it->second.back());
            it->second.pop_back();
            view->prepareForReuse();
            return view;
        }
        auto reg = registrations_.find(queue);
        if (reg == registrations_.end()) return nullptr;
        std::shared_ptr<T> view;
        Source source = Source::Nib;
        if (reg->second.viewClass) {
            view = rt::makeInstance<T>(reg->second.viewClass);
            source = Source::Class;
        } else {
            view = UINibCells::instantiateFirst<T>(reg->second.nib);
        }
        if (view && made) made(*view, source);
        return view;
    }

    void enqueue(const std::string& queue, std::shared_ptr<T> view) {
        if (view) queues_[queue].push_back(std::move(view));
    }
    size_t queuedCount(const std::string& queue) const {
        auto it = queues_.find(queue);
        return it == queues_.end() ? 0 : it->second.size();
    }

private:
    struct Registration {
        Class viewClass = nullptr;
        std::shared_ptr<NSObject> nib;
    };
    std::unordered_map<std::string, Registration> registrations_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<T>>> queues_;
};
