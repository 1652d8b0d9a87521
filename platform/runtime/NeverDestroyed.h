// NeverDestroyed<T>: a static's holder that builds its value in place and never
// destroys it. Process-wide state that any thread may reach lives in one:
// threads still running while the process exits (pool blocks, run-loop threads,
// a library's own threads) then never meet it destroyed, and the exit runs no
// destructor for it. Its memory stays reachable, so a leak checker does not
// report it. scripts/check-statics fails the build's check on any other static
// with an exit-time destructor in the project's code.
//
//   Registry& registry() {
//       static NeverDestroyed<Registry> r;
//       return *r;
//   }
//
// Thread safety: as T's; the construction of a function-local one is
// thread-safe like any static's.
#pragma once

#include <new>
#include <utility>

template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    ~NeverDestroyed() = default;  // trivial: T's destructor never runs

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
    T& operator*() { return get(); }
    const T& operator*() const { return get(); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};
