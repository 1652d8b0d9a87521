// Dispatch: queues of blocks run on a shared thread pool, plus groups,
// semaphores, once-only and timer sources. The platform's C names are kept.
//
// Queues:
//  - the main queue: strictly FIFO, run by the main run loop (in its common
//    modes) on the main thread;
//  - four global concurrent queues by priority, on a shared pool of threads.
//    The pool starts a new thread when every thread is busy (blocked work
//    never starves the queue), up to 64 threads;
//  - queues made with dispatch_queue_create, serial (one block at a time, in
//    order) or concurrent (barrier blocks run alone, after everything
//    submitted before them and before everything after).
// Nothing run on a global or created queue goes through the main thread, so
// the main thread may block waiting for such work.
//
// Exit: once the process begins to exit, no block starts on the pool (blocks
// submitted from then on are kept, never run), and the exit waits up to a
// second for the blocks already running before any static is destroyed.
//
// Time: dispatch_time readings are nanoseconds on the platform clock's
// monotonic scale; delays, time-outs and timer sources follow the platform
// clock, so virtual time drives them in tests.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

struct DispatchQueue;
struct DispatchGroup;
struct DispatchSemaphore;
struct DispatchSource;
struct DispatchQueueAttr;
struct DispatchSourceType;

using dispatch_queue_t = std::shared_ptr<DispatchQueue>;
using dispatch_group_t = std::shared_ptr<DispatchGroup>;
using dispatch_semaphore_t = std::shared_ptr<DispatchSemaphore>;
using dispatch_source_t = std::shared_ptr<DispatchSource>;
using dispatch_block_t = std::function<void()>;
using dispatch_time_t = uint64_t;
using dispatch_once_t = std::once_flag;
using dispatch_queue_attr_t = const DispatchQueueAttr*;
using dispatch_source_type_t = const DispatchSourceType*;
using dispatch_qos_class_t = unsigned int;

inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
inline constexpr uint64_t NSEC_PER_SEC = 1000000000ull;
inline constexpr uint64_t NSEC_PER_MSEC = 1000000ull;
inline constexpr uint64_t NSEC_PER_USEC = 1000ull;
inline constexpr uint64_t USEC_PER_SEC = 1000000ull;

inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;

inline constexpr dispatch_qos_class_t QOS_CLASS_USER_INTERACTIVE = 0x21;
inline constexpr dispatch_qos_class_t QOS_CLASS_USER_INITIATED = 0x19;
inline constexpr dispatch_qos_class_t QOS_CLASS_DEFAULT = 0x15;
inline constexpr dispatch_qos_class_t QOS_CLASS_UTILITY = 0x11;
inline constexpr dispatch_qos_class_t QOS_CLASS_BACKGROUND = 0x09;

extern const DispatchQueueAttr gDispatchConcurrentAttr;
inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_SERIAL = nullptr;
inline const dispatch_queue_attr_t DISPATCH_QUEUE_CONCURRENT = &gDispatchConcurrentAttr;

extern const DispatchSourceType gDispatchSourceTypeTimer;
inline const dispatch_source_type_t DISPATCH_SOURCE_TYPE_TIMER = &gDispatchSourceTypeTimer;

// The label argument that names the calling block's queue.
inline constexpr const dispatch_queue_t* DISPATCH_CURRENT_QUEUE_LABEL = nullptr;

// --- time ---------------------------------------------------------------------
// `when` (DISPATCH_TIME_NOW or an earlier reading) plus `delta` nanoseconds.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
// Same scale: the platform clock has one time line for both.
dispatch_time_t dispatch_walltime(const void* when, int64_t delta);
// Monotonic seconds of a dispatch time (kForever for DISPATCH_TIME_FOREVER).
double dispatch_time_to_monotonic(dispatch_time_t t);

// --- queues -------------------------------------------------------------------
dispatch_queue_t dispatch_get_main_queue();
// priority: one of DISPATCH_QUEUE_PRIORITY_*, or a QOS_CLASS_* value.
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags);
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
dispatch_queue_attr_t dispatch_queue_attr_make_with_qos_class(dispatch_queue_attr_t attr, dispatch_qos_class_t qos,
                                                              int relativePriority);
// The queue's label ("" when none); DISPATCH_CURRENT_QUEUE_LABEL for the current queue.
const char* dispatch_queue_get_label(const dispatch_queue_t& queue);
const char* dispatch_queue_get_label(const dispatch_queue_t* queue);
// Work of `queue` takes the priority of `target` (a global queue).
void dispatch_set_target_queue(const dispatch_queue_t& queue, const dispatch_queue_t& target);
// Suspending a queue stops it starting blocks until resumed (a count).
void dispatch_suspend(const dispatch_queue_t& queue);
void dispatch_resume(const dispatch_queue_t& queue);

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
// Runs `block` on `queue` and waits for it. To the main queue from the main
// thread, and onto a serial queue from its own block (a programmer error,
// logged), the block runs at once on the calling thread instead of deadlocking.
void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block);
// Runs `block` on the calling thread as a block of `queue`, when `queue` is a
// created serial queue with nothing queued or running and not suspended: the
// queue counts as running (later blocks wait for it) and is the current queue
// meanwhile, as for dispatch_sync. False, and nothing run, otherwise.
bool dispatch_run_here_if_idle(const dispatch_queue_t& queue, const dispatch_block_t& block);
// Hands `block` to `queue` when the platform clock reaches `when`.
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block);
// On a created concurrent queue the block runs alone; elsewhere like async/sync.
void dispatch_barrier_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_barrier_sync(const dispatch_queue_t& queue, dispatch_block_t block);
// Runs block(i) for i in [0, iterations) on `queue`, returning when all ran.
void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block);
void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block);

// Queue-specific values: looked up on the current queue, then on its target.
void dispatch_queue_set_specific(const dispatch_queue_t& queue, const void* key, void* context,
                                 void (*destructor)(void*));
void* dispatch_queue_get_specific(const dispatch_queue_t& queue, const void* key);
void* dispatch_get_specific(const void* key);
// The queue running the calling block, or null (not a dispatch queue).
dispatch_queue_t dispatch_current_queue();

// --- groups -------------------------------------------------------------------
dispatch_group_t dispatch_group_create();
void dispatch_group_enter(const dispatch_group_t& group);
// Unbalanced leaves are ignored (logged) rather than crashing.
void dispatch_group_leave(const dispatch_group_t& group);
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
// 0 when the group emptied, non-zero at the time-out.
long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout);

// --- semaphores ---------------------------------------------------------------
dispatch_semaphore_t dispatch_semaphore_create(long value);       // null for a negative value
long dispatch_semaphore_signal(const dispatch_semaphore_t& sem);  // non-zero when it woke a waiter
// 0 when acquired, non-zero at the time-out.
long dispatch_semaphore_wait(const dispatch_semaphore_t& sem, dispatch_time_t timeout);

// --- timer sources ------------------------------------------------------------
// A source starts suspended: set its timer and handler, then dispatch_resume.
// The event handler runs on `queue`; a repeating timer keeps its phase
// (start + k * interval). Events that fall while suspended are merged into one
// delivered on resume. After cancel no further event runs; the cancel handler
// runs once on the queue. A resumed source stays alive until cancelled.
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle, unsigned long mask,
                                         const dispatch_queue_t& queue);
// interval DISPATCH_TIME_FOREVER: one firing at `start`. Leeway is ignored.
void dispatch_source_set_timer(const dispatch_source_t& source, dispatch_time_t start, uint64_t intervalNs,
                               uint64_t leewayNs);
void dispatch_source_set_event_handler(const dispatch_source_t& source, dispatch_block_t handler);
void dispatch_source_set_cancel_handler(const dispatch_source_t& source, dispatch_block_t handler);
void dispatch_source_cancel(const dispatch_source_t& source);
long dispatch_source_testcancel(const dispatch_source_t& source);
// Number of firings merged into the event being handled.
unsigned long dispatch_source_get_data(const dispatch_source_t& source);
void dispatch_resume(const dispatch_source_t& source);
void dispatch_suspend(const dispatch_source_t& source);
void dispatch_activate(const dispatch_source_t& source);
