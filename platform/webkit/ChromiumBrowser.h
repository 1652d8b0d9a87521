// ChromiumBrowser: the browser process of ChromiumWebEngine and its pipe,
// shared by the engine and its pages (not for use beyond platform/webkit).
//
// Its launch and end (folder, command line, first page process) are in
// ChromiumLaunch.cpp, the pipe protocol (commands, replies, events) in
// ChromiumPipe.cpp, the sweep of folders left by ended runs in
// ChromiumFolders.cpp.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Value.h"

class NSThread;

class ChromiumBrowser : public std::enable_shared_from_this<ChromiumBrowser> {
public:
    using Reply = std::function<void(const Value& result, const Value& error)>;
    using EventSink = std::function<void(const std::string& method, const Value& params)>;

    static constexpr double kCommandTimeout = 10.0;
    static constexpr double kStartTimeout = 30.0;

    ~ChromiumBrowser();

    bool start(const std::string& executable);
    void stop();

    bool alive() const { return !dead_; }
    int pid() const { return pid_; }

    // Sends a command; `reply` runs on the reader thread (error on death).
    void send(const std::string& method, const Value& params, const std::string& sessionId, Reply reply);
    // Sends and waits for the reply (not on the reader thread).
    bool call(const std::string& method, const Value& params, const std::string& sessionId, Value* result,
              double timeout = kCommandTimeout);
    void setSink(const std::string& sessionId, EventSink sink);

    // What a load or evaluation meets when the browser or its page ends.
    static Value crashError();
    // A protocol message's text.
    static std::string jsonText(const Value& v);

private:
    // Launch (ChromiumLaunch.cpp).
    static std::string temporaryFolder();
    bool makeFolder();
    void warmUp();
    bool waitForExit(double seconds);
    std::string socketFolderBeside() const;
    void removeSocketFolder();

    // Pipe (ChromiumPipe.cpp).
    void readable(int fd);
    void dispatchMessage(std::string_view text);
    void died();

    std::mutex mutex_;
    std::string temporaryFolder_;  // where its folder was made
    std::string socketFolder_;     // its socket folder, when beside its folder
    std::string folder_;
    int lockFd_ = -1;
    pid_t pid_ = 0;
    int writeFd_ = -1, readFd_ = -1;
    std::shared_ptr<NSThread> reader_;
    NSRunLoop::Token token_ = 0;
    std::string buffer_;
    std::atomic<bool> dead_{false}, stopping_{false};
    int nextId_ = 0;
    std::map<int, Reply> replies_;
    std::map<std::string, EventSink> sinks_;
};
