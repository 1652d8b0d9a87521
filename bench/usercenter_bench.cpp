// The memory walk: the user centre opened and closed, and its bills list
// paged down to its end and scrolled back up, round after round against the
// fake channel API (the screens' test set-up: SDK bundle, virtual clock,
// helper button, a logged-in player). What the app keeps must not grow with
// the rounds once the first ones have filled its caches. Prints, after
// chosen rounds,
//   PEAK usercenter_walk_<round> <resident MiB> heap <MiB in use> live <MiB>
// and then
//   PEAK usercenter_walk_growth <heap KiB per round from round 100 on> resident <KiB per round> live <KiB per round>
// and times one round as a benchmark. `heap` is what the allocator counts in
// use, its per-thread caches included; `live` is what this program holds
// through new and not yet deleted, exact to the byte (the C libraries'
// own mallocs are only in `heap`). Growth is the median of the slopes
// between every two rounds from round 100 on: a steady growth shows in full,
// a single jump (an allocator cache filled just before a sample) does not. The fake's records and the log
// capture are cleared each round: they are the test set-up's, not the app's.
// The fake runs in real time and stops by itself after its lifetime, which
// is set here to outlast the walk on a loaded machine (a round takes a
// fraction of a second idle, a few seconds under load).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "channel/usercenter/UserCenterTestSupport.h"
#include "channel/usercenter/ZQSuBillVC.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "platform/dispatch/Testing.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshComponent.h"

namespace {

std::atomic<int64_t> gLiveBytes{0};

void* countedAlloc(size_t size, size_t alignment) {
    size = std::max<size_t>(size, 1);
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p) gLiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void countedFree(void* p) noexcept {
    if (!p) return;
    gLiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

// Every new and delete of the program goes through the count above.
void* operator new(size_t size) {
    if (void* p = countedAlloc(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, std::align_val_t a) {
    if (void* p = countedAlloc(size, static_cast<size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size, 0); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlloc(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedAlloc(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

size_t residentBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

size_t heapBytes() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

constexpr double kMiB = 1024.0 * 1024.0;

// Bytes per round: the median of the slopes between every two samples
// (one a round).
double growthPerRound(const std::vector<double>& samples) {
    std::vector<double> slopes;
    for (size_t i = 0; i < samples.size(); ++i)
        for (size_t j = i + 1; j < samples.size(); ++j)
            slopes.push_back((samples[j] - samples[i]) / static_cast<double>(j - i));
    if (slopes.empty()) return 0;
    auto middle = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
    std::nth_element(slopes.begin(), middle, slopes.end());
    return *middle;
}

// The screens' fixture as a walker: set up once, a round at a time.
class Walker : public usercenter_test::UserCenterTest {
public:
    void TestBody() override {}
    bool start() {
        SetUp();
        server->addAccount("u100", "secret1");
        server->setLedgerPageSize(10);
        return !::testing::Test::HasFatalFailure();
    }
    void stop() { TearDown(); }
    // The screens' fake lives two minutes, less than the walk under load;
    // stopped, it refuses the next page's connection.
    void configureServer(sandbox::channel::ChannelServerOptions& options) override { options.lifetime = kFakeLifetime; }
    bool fakeRunning() const { return server && server->running(); }
    static constexpr std::chrono::minutes kFakeLifetime{30};

    // One round: the centre opened on its home, the bills opened and paged
    // to their end and back to the top, the bills left, the centre closed.
    bool round(std::string* why) {
        auto fail = [&](const char* what) {
            *why = what;
            return false;
        };
        auto tabBar = openCentre();
        if (!tabBar) return fail("the centre did not open");
        auto home = tabRoot<ZQSuUserVC>(tabBar, 0);
        if (!home) return fail("no home page");
        if (!settle([&] { return !home->nameL()->text().isNil() && !home->nameL()->text().str().empty(); }))
            return fail("the home page's summary did not come");
        if (!tapIdentified(home->view(), "uc_bills")) return fail("no bills button on the home page");
        std::shared_ptr<ZQSuBillVC> bills;
        if (!settle([&] {
                bills = std::dynamic_pointer_cast<ZQSuBillVC>(home->navigationController()->topViewController());
                return bills && !bills->dataSource().empty();
            }))
            return fail("the bills' first page did not come");
        // Down to the end: the footer asks for each next page as it comes into view.
        for (int page = 0; page < 20; ++page) {
            auto table = bills->tableView();
            const size_t before = bills->dataSource().size();
            table->setContentOffset(
                CGPointMake(0, std::max<CGFloat>(0, table->contentSize().height - table->bounds().size.height)));
            updateScreen();
            auto footer = UIScrollView_ZQRefresh::ZQ_footer(*table);
            if (!footer || footer->state() == ZQRefreshStateNoMoreData) break;
            if (footer->state() != ZQRefreshStateRefreshing) bills->tableViewDidTriggerFooterRefresh();
            if (!settle(
                    [&] { return bills->dataSource().size() > before || footer->state() == ZQRefreshStateNoMoreData; }))
                return fail("a next page did not come");
        }
        bills->tableView()->setContentOffset(CGPointMake(0, 0));
        updateScreen();
        auto back = bills->navigationItem()->leftBarButtonItem();
        if (!back || !back->customView() || !driver().tap(back->customView())) return fail("no back on the bills");
        if (!settle([&] { return home->navigationController()->topViewController() == home; }))
            return fail("the bills were not left");
        bills.reset();
        if (!tapIdentified(home->view(), "uc_back")) return fail("no back on the home page");
        if (!settle([&] { return !centre(); })) return fail("the centre did not close");
        server->clearRecords();
        log().clear();
        return true;
    }

private:
    // The user centre as shown over the helper button's window (null when closed).
    static std::shared_ptr<ZQSuTabBarVC> centre() {
        auto helper = DUVHelperBtn::shared();
        auto window = helper ? helper->keyWindow() : nullptr;
        if (!window || !window->rootViewController()) return nullptr;
        return std::dynamic_pointer_cast<ZQSuTabBarVC>(window->rootViewController()->presentedViewController());
    }
    bool tapIdentified(const std::shared_ptr<UIView>& root, const std::string& identifier) {
        auto view = findIdentified(root, identifier);
        return view && driver().tap(view);
    }
    static std::shared_ptr<UIView> findIdentified(const std::shared_ptr<UIView>& root, const std::string& identifier) {
        if (!root || root->isHidden()) return nullptr;
        if (root->accessibilityIdentifier().isString() && root->accessibilityIdentifier().str() == identifier)
            return root;
        for (const auto& sub : root->subviews())
            if (auto found = findIdentified(sub, identifier)) return found;
        return nullptr;
    }

    // Runs the main loop (real time for the fake's replies, the virtual
    // clock moved on for animations) until `done`.
    bool settle(const std::function<bool()>& done) {
        for (int i = 0; i < 400; ++i) {
            advance(0.1);
            if (::runUntil(done, 0.02)) {
                advance(1);
                drainMainRunLoop();
                updateScreen();
                return true;
            }
        }
        return false;
    }
};

Walker* gWalker = nullptr;

void BM_CentreRound(benchmark::State& state) {
    std::string why;
    for (auto _ : state)
        if (!gWalker->round(&why)) state.SkipWithError(why.c_str());
}
BENCHMARK(BM_CentreRound)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    Walker walker;
    if (!walker.start()) {
        std::printf("the walk could not be set up\n");
        return 1;
    }
    gWalker = &walker;
    // The first rounds fill what is kept on purpose (each pool thread's JSON
    // reader, the layout answers, the image caches); from round 100 on
    // nothing more may be kept.
    constexpr int kRounds = 200, kSettled = 100;
    std::vector<double> heaps, residents, lives;  // from round kSettled on
    for (int round = 1; round <= kRounds; ++round) {
        std::string why;
        if (!walker.round(&why)) {
            std::printf("round %d: %s%s\n", round, why.c_str(),
                        walker.fakeRunning() ? "" : " (the fake server had stopped: its lifetime ran out)");
            return 1;
        }
        malloc_trim(0);
        const double heap = double(heapBytes()), resident = double(residentBytes()),
                     live = double(gLiveBytes.load(std::memory_order_relaxed));
        if (round >= kSettled) heaps.push_back(heap), residents.push_back(resident), lives.push_back(live);
        if (round == 1 || round == 10 || round == 50 || round % 50 == 0) {
            std::printf("PEAK usercenter_walk_%d %.1f heap %.1f live %.1f\n", round, resident / kMiB, heap / kMiB,
                        live / kMiB);
            std::fflush(stdout);
        }
    }
    std::printf("PEAK usercenter_walk_growth %.2f resident %.2f live %.2f\n", growthPerRound(heaps) / 1024.0,
                growthPerRound(residents) / 1024.0, growthPerRound(lives) / 1024.0);
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    walker.stop();
    return 0;
}
