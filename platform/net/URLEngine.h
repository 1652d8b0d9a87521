// URLEngine: the URL-loading thread, which runs every HTTP(S) transfer of
// the process through a curl multi handle. Two threads take turns at it: one
// drives the transfers while the other stands by, taking over when the first
// has left to run deliveries (see mayDeliverHere) and stays away while work
// waits.
//
// Transfers are started, cancelled, suspended and resumed from any thread by
// commands that the engine thread picks up; a transfer started while the
// engine has nothing else to do is begun by the starting thread itself, inside
// start(), so that its request leaves without waiting for the engine thread to
// wake. Everything a transfer reports (response head, body bytes, upload
// progress, completion) is called on the engine thread, or, for what happens
// at once when begun that way, inside start() on the starting thread; so
// receivers must only copy what they need and hand it over to their own
// queue, and must not take locks that a caller of start() holds. Redirects
// are not followed here: a 3xx ends the transfer with the redirect target,
// for the session to decide.
//
// Time-outs follow the platform clock: a transfer fails with -1001 when no
// progress was seen for its time-out, and in virtual time that happens when
// the test advances the clock past it, never by itself.
//
// TLS: every transfer verifies the server itself (SecTrust, in the handshake);
// a transfer may instead ask its owner in the handshake (EngineEvents::trust;
// when the owner leaves it undecided the transfer ends with `trustPending`
// and the chain) or be started with the DER of a leaf certificate its owner
// has approved. No certificate is accepted without one of these.
//
// Exit: a pass of the engine (its transfers' reports and the deliveries it
// runs) is work the process's exit waits for (ProcessExit); none starts once
// the exit has begun, and the engine's threads end.
//
// Connections are pooled per `poolKey` (one pool per session), so a
// connection approved under one session's trust decisions is never reused by
// another session. At most six connections per host are open at once; a
// pool keeps up to 72 idle connections between transfers.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/net/NSInputStream.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/SecTrust.h"

struct EngineRequest {
    std::string url;  // absolute http or https URL
    std::string method = "GET";
    HTTPHeaderList headers;
    Value body;                                                         // data, or nil
    std::shared_ptr<NSInputStream> stream;                              // used when body is nil
    double timeout = 60;                                                // seconds without progress
    double resourceDeadline = std::numeric_limits<double>::infinity();  // monotonic end of the whole load
    uint64_t poolKey = 0;
    bool askTrust = false;  // hand the chain back instead of deciding
    Bytes approvedLeaf;     // accept exactly this leaf (DER) without evaluation
};

struct EngineResult {
    int errorCode = 0;      // 0, or an NSURLError code
    std::string errorText;  // the transport's own words on the failure
    int status = 0;
    std::string redirectURL;  // absolute; set for a 3xx with a Location
    bool trustPending = false;
    SecTrustRef trust;  // the server's chain when trustPending or refused
    int64_t bytesReceived = 0;
    int64_t bytesSent = 0;
    double startTime = 0, endTime = 0;  // wall seconds
};

// A trust decision asked for in the handshake (EngineEvents::trust).
enum class TrustVerdict { Accept, Refuse, Cancel, Undecided };

struct EngineEvents {
    // The final response head (not 1xx); called once per transfer. Its
    // fields as HTTP reads them: a folded line goes on with the field before
    // it (one space for the fold); a field with a CR or NUL inside, or whose
    // name is no token, is left out, with what folds into it.
    std::function<void(int status, const std::string& version, const HTTPHeaderList& headers)> response;
    // Body bytes. Answer false when the receiver has no room: the engine
    // keeps the bytes and pauses the transfer (its idle time-out with it)
    // until resumeDelivery, then offers the same bytes again.
    std::function<bool(const uint8_t* data, size_t size)> data;
    std::function<void(int64_t sentNow, int64_t totalSent, int64_t expected)> sent;
    std::function<void(const EngineResult& result)> complete;
    // With askTrust: called in the handshake with the server's chain, which
    // waits for the answer. Cancel ends the transfer with NSURLErrorCancelled;
    // Undecided (or no receiver) ends it with `trustPending`.
    std::function<TrustVerdict(const SecTrustRef& trust)> trust;
};

class URLEngine {
public:
    static URLEngine& shared();

    // Starts a transfer; the id names it for the calls below. The events are
    // called on the engine thread; `complete` exactly once (also after cancel).
    // A request that cannot be sent safely (a method or field name that is
    // not a token, a line break or NUL in a field value or the URL) sends
    // nothing: it completes at once, inside start(), with NSURLErrorBadURL;
    // so does a host under the reserved domain ".invalid", with
    // NSURLErrorCannotFindHost, without asking a resolver.
    uint64_t start(EngineRequest request, EngineEvents events);
    // Ends the transfer with NSURLErrorCancelled (no-op when already done).
    void cancel(uint64_t id);
    // Pauses / resumes the transfer's traffic; a paused transfer has no time-out.
    void suspend(uint64_t id);
    void resume(uint64_t id);
    // Continues a transfer paused because its `data` receiver had no room
    // (no-op otherwise; a suspended transfer stays suspended).
    void resumeDelivery(uint64_t id);
    // Drops the connection pool of a session once its transfers are done.
    void releasePool(uint64_t poolKey);

    // For event receivers, on the engine thread: runs `handOver` when the
    // engine's current pass over its transfers ends (before it sleeps), so
    // that what one pass reports (head, body, end) reaches a queue in one
    // wake-up instead of one each. False, and nothing kept, when called
    // outside a pass; the caller then hands over at once.
    static bool deferToEndOfPass(std::function<void()> handOver);
    // For those hand-overs: true while they run on an engine thread that has
    // left its loop to another (a standby takes the loop over when transfers
    // in progress or new work wait longer than a short look), so a hand-over
    // may run its delivery right here, on an idle serial queue, instead of
    // waking a thread for it. A delivery that blocks then stalls other
    // transfers for a few milliseconds at most.
    static bool mayDeliverHere();

    URLEngine();
    ~URLEngine();

private:
    // Ends the transfer thread; later commands are dropped.
    void stopThread();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
