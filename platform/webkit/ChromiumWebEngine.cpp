#include "platform/webkit/ChromiumWebEngine.h"

#include <memory>
#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/webkit/ChromiumBrowser.h"

// The browser's launch is in ChromiumLaunch.cpp, its pipe in ChromiumPipe.cpp,
// the sweep of old folders in ChromiumFolders.cpp, the page in
// ChromiumWebPage.cpp.

ChromiumWebEngine::ChromiumWebEngine(std::string executable) : executable_(std::move(executable)) {
    if (executable_.empty()) executable_ = WebEngine::chromiumExecutable();
}

ChromiumWebEngine::~ChromiumWebEngine() {
    if (browser_) browser_->stop();
}

std::shared_ptr<ChromiumBrowser> ChromiumWebEngine::browser() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (browser_ && browser_->alive()) return browser_;
    if (browser_) browser_->stop();
    browser_ = std::make_shared<ChromiumBrowser>();
    if (executable_.empty() || !browser_->start(executable_)) {
        // Here, not where the last reference goes (its reader may hold it a
        // moment longer): its folders are gone when this returns.
        browser_->stop();
        browser_ = nullptr;
        return nullptr;
    }
    return browser_;
}

bool ChromiumWebEngine::browserStarting() {
    // The lock is held for the whole of a start, and only for moments otherwise.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    return !lock.owns_lock();
}

void ChromiumWebEngine::prewarm() {
    std::weak_ptr<ChromiumWebEngine> weak = weak_from_this();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak] {
        if (auto engine = weak.lock()) engine->browser();
    });
}

int ChromiumWebEngine::browserProcessId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return browser_ ? browser_->pid() : 0;
}
