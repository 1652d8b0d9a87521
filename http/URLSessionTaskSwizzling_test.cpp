/*
 * Takes the hooks through one sequence: nothing installed, both copies' steps queued, the sequence
 * run, then a real task suspended and resumed while two observers record what is posted. The hooks
 * stay for the life of the process, so the opening checks hold only where neither copy has been
 * loaded before.
 */
#include "http/URLSessionTaskSwizzling.h"

#include <gtest/gtest.h>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/net/NSURLSession.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/RawServer.h"

namespace {

class URLSessionTaskSwizzlingTest : public PlatformTest {};

// Loading the library installs nothing; the start-up sequence does, once per
// copy, and then every resume of a task that was not running is announced
// by both copies.
TEST_F(URLSessionTaskSwizzlingTest, HooksAreInstalledByTheStartUpSequence) {
    EXPECT_FALSE(CRURLSessionTaskSwizzling::isLoaded());
    EXPECT_FALSE(SDPURLSessionTaskSwizzling::isLoaded());
    EXPECT_EQ(NSURLSessionTask::resumeHook().installedCount(), 0);
    EXPECT_EQ(NSURLSessionTask::suspendHook().installedCount(), 0);

    StartupSequence sequence;
    CRURLSessionTaskSwizzling::addStartupStep(sequence);
    SDPURLSessionTaskSwizzling::addStartupStep(sequence);
    EXPECT_EQ(sequence.stepNames(),
              (std::vector<std::string>{"_CRURLSessionTaskSwizzling load", "_SDPURLSessionTaskSwizzling load"}));
    // Adding a step only queues load(); the hooks appear with run().
    EXPECT_EQ(NSURLSessionTask::resumeHook().installedCount(), 0);
    sequence.run();
    EXPECT_TRUE(CRURLSessionTaskSwizzling::isLoaded());
    EXPECT_TRUE(SDPURLSessionTaskSwizzling::isLoaded());
    EXPECT_EQ(NSURLSessionTask::resumeHook().installedCount(), 2);
    EXPECT_EQ(NSURLSessionTask::suspendHook().installedCount(), 2);
    CRURLSessionTaskSwizzling::load();  // once per copy
    EXPECT_EQ(NSURLSessionTask::resumeHook().installedCount(), 2);

    std::vector<std::string> seen;
    auto center = NSNotificationCenter::defaultCenter();
    // Both observers append to one vector, so it also keeps the order in which resumes and
    // suspends were announced.
    auto resume = center->addObserverForNameObjectQueueUsingBlock(
        kHTTPTaskHookResumeNotification, Value(), nullptr, [&](const NSNotification& n) { seen.push_back(n.name); });
    auto suspend = center->addObserverForNameObjectQueueUsingBlock(
        kHTTPTaskHookSuspendNotification, Value(), nullptr, [&](const NSNotification& n) { seen.push_back(n.name); });
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    // A server that never answers keeps the task running until it is cancelled.
    sandbox::RawServer stall(sandbox::RawOptions::stall());
    ASSERT_TRUE(stall.start());
    auto task = session->dataTaskWithURL(Value::url(stall.baseURL() + "/"));
    task->suspend();  // suspended already: nothing
    EXPECT_TRUE(seen.empty());
    task->resume();
    task->resume();  // running already: nothing more
    // Both entries come from the first resume, one per copy: each hook read the state before the
    // platform's own resume ran. The second resume finds the task running and adds none.
    EXPECT_EQ(seen, (std::vector<std::string>{kHTTPTaskHookResumeNotification, kHTTPTaskHookResumeNotification}));
    task->suspend();
    // Two from the resume plus two from this suspend.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back(), kHTTPTaskHookSuspendNotification);
    task->cancel();
    session->invalidateAndCancel();
    // The blocks hold `seen` by reference, so they are removed before it goes out of scope.
    center->removeObserver(resume.get());
    center->removeObserver(suspend.get());
}

}  // namespace
