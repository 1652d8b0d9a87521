// ChromiumWebEngine: pages in a real browser, the distribution's "chromium"
// package run headless and driven over its debugging protocol on a pipe.
//
// One browser per process, started on first use with a new folder in the
// temporary folder ("webpage-browser-…": its profile, its stderr log, its
// own temporary files and its home), which this process holds locked while the browser
// runs. Its start waits for its first page process, its opening tab's (the
// first takes seconds, later ones a fraction). The browser leads a
// process group of its own, which its helper processes join. Ending it asks
// the browser to close over the pipe, kills the group only when it has not
// ended a few seconds later, kills and waits for any helper still running
// once it has, and only then removes the folder. Folders of runs that ended
// without that (a killed app) are removed at the next start, the browser such
// a run left running ended first.
// The protocol runs on fds 3 (to the browser: a socket of a pair, written
// without SIGPIPE) and 4 (from it: a pipe) only, never on a network port:
// JSON messages ended by a NUL byte. The browser gets no other descriptor of
// the app's. Each page is a target with a flattened session of its own,
// set up before it is used: a new target that does not take its setup (one
// given a page process that has ended) is replaced.
//
// The browser never reaches the network: every request of a page is paused
// (Fetch domain), loaded by the platform (WebResourceLoader.h, so trust,
// cookies, routing and time-outs are the platform's) and answered; a redirect
// goes back as its 3xx, so the browser asks again and each hop meets the
// page's policy. A body goes back in Base64 encoded as it is written, from a
// queue of the browser's own; a request the browser drops (the page aborted
// it, its frame went) stops its load at the source. A scheme registered for
// routing that the browser cannot request is loaded by the platform the same
// way and shown from its bytes; navigations to other schemes are decided and
// then dropped.
//
// No page opens a window: window.open gives null in every document (the
// page's shim), and a window a link or a form aims at (from the top document
// or any frame) is closed as the browser makes it, before its navigation
// starts, its opener's page shown again; the page's policy hears nothing of
// it (ChromiumWindowWatch.cpp).
//
// Threads: a reader thread (a run loop with a file-descriptor source) reads
// the pipe; replies wake their waiters there, events go to the main queue in
// the order they arrived. Synchronous evaluation waits on a condition the
// reader fills (bounded by the page setting) and never runs the main loop.
// If the browser dies (end of the pipe, or a write to it fails) or a page's
// renderer crashes, loads in flight fail (WKErrorDomain 2), waiting
// evaluations end, and the next load starts a new browser. A browser that
// died is stopped at once on its reader (its process waited for, its
// helpers ended, its folders removed), whether or not a page asks again.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/webkit/WebEngine.h"

class ChromiumBrowser;

class ChromiumWebEngine : public WebEngine, public std::enable_shared_from_this<ChromiumWebEngine> {
public:
    // `executable`: the browser to run ("" searches PATH).
    explicit ChromiumWebEngine(std::string executable = "");
    ~ChromiumWebEngine() override;

    std::string name() const override { return "chromium"; }
    std::shared_ptr<WebPageSession> openPage(std::weak_ptr<WebPageHost> host, WebPageSettings settings) override;
    void prewarm() override;

    // The running browser (started when needed); null when it cannot start.
    std::shared_ptr<ChromiumBrowser> browser();
    // Whether another thread is starting the browser just now (prewarm).
    // Never waits.
    bool browserStarting();
    // The browser's process id, 0 when none runs (tests kill it).
    int browserProcessId();

    // The browser's command line and environment for a browser whose folder
    // is `folder` (its profile, its temporary files and its home go within;
    // the environment's call makes the home folder); the benchmark's bare
    // browser starts with the same.
    static std::vector<std::string> launchArguments(const std::string& executable, const std::string& folder);
    static std::vector<std::string> launchEnvironment(const std::string& folder);

    static constexpr const char* kFolderPrefix = "webpage-browser-";
    static constexpr const char* kLockFileName = "owner.lock";
    // Removes the browser folders in `temporaryFolder` whose process has
    // ended (their lock is free); answers how many. Only folders of this
    // user's, never followed through a link; folders of running engines stay.
    static int removeStaleFolders(const std::string& temporaryFolder);
    // Kills every process of the group and waits (real time, a few seconds
    // at most) until none runs; one ended but not yet reaped does not run.
    static void endProcessGroup(int group);

private:
    std::string executable_;
    std::mutex mutex_;
    std::shared_ptr<ChromiumBrowser> browser_;
};
