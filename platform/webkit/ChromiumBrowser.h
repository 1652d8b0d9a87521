// ChromiumBrowser: the browser process of ChromiumWebEngine and its pipe,
// shared by the engine and its pages (not for use beyond platform/webkit).
//
// Its launch and end (folder, command line, first page process) are in
// ChromiumLaunch.cpp, the pipe protocol (commands, replies, events) in
// ChromiumPipe.cpp, the sweep of folders left by ended runs in
// ChromiumFolders.cpp, the watch that closes every window a page opens in
// ChromiumWindowWatch.cpp.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/Dispatch.h"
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
    // Ends the browser and its reader, waits for its process and removes its
    // folders (also those of a browser that failed to start). Any thread,
    // the reader's included (where a browser that ended by itself is
    // stopped, see ended): it never waits for its own thread. A stop under
    // way on another thread is waited for.
    void stop();

    bool alive() const { return !dead_; }
    // Its process id; 0 once stopped.
    int pid() const { return pid_; }

    // Sends a command; `reply` runs on the reader thread (error on death).
    // Written in the order sent, from a queue of the browser's own: the
    // caller never waits for the pipe. A write that fails is the browser's
    // end: waiting calls fail and every page hears that its browser is gone,
    // as when the pipe ends.
    void send(const std::string& method, const Value& params, const std::string& sessionId, Reply reply);
    // Sends a command whose parameter `bodyKey` is `body` (data) in Base64.
    // A small body goes with the commands; a big one waits until no command
    // or small body does (one message cannot be cut, so one being written is
    // finished first), big ones of different sessions taking turns. A big
    // body is held by `body` (and `hold` with it) until encoded; `reply`
    // (as for send) holds neither.
    void sendWithBody(const std::string& method, const Value& params, const std::string& bodyKey, Value body,
                      std::shared_ptr<const void> hold, const std::string& sessionId, Reply reply = nullptr);
    // Bodies up to this size go with the commands.
    static constexpr size_t kSmallBodyBytes = 256 << 10;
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
    bool launch(const std::string& executable);  // under lifeMutex_
    static std::string temporaryFolder();
    bool makeFolder();
    void warmUp();
    bool askToClose();  // false when it could not be asked
    bool waitForExit(double seconds);
    std::string socketFolderBeside() const;
    // One the browser names in its log (one that ended as it made it), if
    // it was not there before the start.
    std::string socketFolderInLog() const;
    void removeSocketFolder();
    // Reader thread: its loop runs until stop takes its source and port.
    void startReader();
    void stopReader();

    // New windows (ChromiumWindowWatch.cpp): every page target made from
    // now on is attached paused; one a page opened is closed before it runs,
    // any other runs on. False when the browser did not take the watch.
    bool watchNewWindows();
    // Reader thread: a page target was attached.
    void newPage(const Value& params);
    // Tells the process of `target` (or, when that is no target, of `orElse`)
    // to go on, should a window closed there have left it held.
    void letGo(const std::string& target, const std::string& orElse);

    // Pipe (ChromiumPipe.cpp).
    void readable(int fd);
    void dispatchMessage(std::string_view text);
    // The browser ended (the pipe's end, or a failed write). Any thread.
    // Every page hears it ("Browser.closed", its "stopped" true when stop
    // ended it); one that ended by itself is stopped here, so its process
    // is waited for and its folders go whether or not a page asks again.
    void ended();
    // stop(), unless a start or stop holds lifeMutex_ (it does the work).
    void stopUnlessBusy();
    void stopLocked();
    // A message's number (its reply kept); 0 once the browser has ended.
    int number(Reply reply);
    std::string messageText(int id, const std::string& method, const Value& params, const std::string& sessionId);
    // Under writeMutex_: all of `size` bytes; false when the pipe failed.
    bool writeLocked(const char* data, size_t size);
    // A message with a body, still to be numbered and encoded.
    struct BodyMessage {
        std::string method;
        Value params;
        std::string bodyKey;
        Value body;
        std::shared_ptr<const void> hold;
        std::string sessionId;
        Reply reply;
    };
    // The text of `m` (NUL-ended; its reply kept), or empty once the browser
    // has ended. `between` runs between pieces of a long encoding.
    std::string bodyMessageText(BodyMessage& m, const std::function<void()>& between);
    // Queues text for the writer queue (which is started when idle).
    void enqueue(std::string text);
    void enqueueBig(BodyMessage m);
    // Starts the writer queue on drain (the caller set draining_).
    void startDraining();
    // On the writer queue: writes what is queued, small before big.
    void drain();
    // On the writer queue: the queued small messages; false once none is left.
    bool writeSmall();
    void writeText(const std::string& text);

    std::mutex mutex_;
    // Held for the whole of a start or a stop: what they change (the process,
    // the reader, the folders) is theirs meanwhile.
    std::mutex lifeMutex_;
    std::string temporaryFolder_;  // where its folder was made
    std::string socketFolder_;     // its socket folder, when beside its folder
    // The socket folders in the temporary folder before the start.
    std::vector<std::string> socketFoldersBefore_;
    std::string folder_;
    int lockFd_ = -1;
    std::atomic<pid_t> pid_{0};
    // To the browser: a socket, written without SIGPIPE (a browser gone is
    // an error of the write, not the app's end); from it: a pipe.
    int writeFd_ = -1, readFd_ = -1;
    std::mutex writeMutex_;  // one message at a time; held while writeFd_ changes
    dispatch_queue_t writer_ = dispatch_queue_create("web-browser-writer", nullptr);
    // What the writer queue writes: commands and small bodies in the order
    // sent, then big bodies by session, each session in turn.
    std::mutex queueMutex_;
    std::deque<std::string> small_;
    std::map<std::string, std::deque<BodyMessage>> big_;
    std::string lastBigSession_;
    bool draining_ = false;
    std::shared_ptr<NSThread> reader_;
    NSRunLoop::Token token_ = 0, port_ = 0;
    std::string buffer_;
    std::atomic<bool> dead_{false}, stopping_{false};  // stopping_: the end that follows is ours
    int nextId_ = 0;
    std::map<int, Reply> replies_;
    std::map<std::string, EventSink> sinks_;
};
