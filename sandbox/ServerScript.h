// ServerScript: a small line-based description of a FakeServer, for running a
// server as a child process (the `sandbox_server` program) in the demo.
//
//   # comment
//   tls                       serve HTTPS with the shared test certificates
//   lifetime 120              seconds before the server stops by itself
//   idle 60                   seconds without a request before it stops
//   mount /static /some/dir   serve files
//   route GET /path 200       start a route; the lines below refine it
//   header Content-Type text/html
//   body some text            (appends a line; "\n" between lines)
//   bodyfile /path/to/file
//   chunks 10 20              chunked transfer in these sizes
//   delay 250                 milliseconds
//
// ServerProcess starts `sandbox_server` with a script and reads back the port
// it printed ("PORT <n>"). The child dies with its parent and after its own
// lifetime. Thread safety: none needed (plain values); ServerProcess members
// from one thread.
#pragma once

#include <string>

#include "sandbox/FakeServer.h"

namespace sandbox {

struct ServerScript {
    ServerOptions options;
    struct RouteSpec {
        std::string method, path;
        Reply reply;
    };
    std::vector<RouteSpec> routes;
    std::vector<std::pair<std::string, std::string>> mounts;

    // False with a message naming the line for a malformed script.
    static bool parse(const std::string& text, ServerScript& out, std::string& error);
    void applyTo(FakeServer& server) const;
};

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();  // terminates and reaps the child
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Writes the script to a temporary file, starts `program` on it and waits
    // (at most 10 s, real time) for its port. False when it did not start.
    bool start(const std::string& program, const std::string& script);
    void stop();
    int port() const { return port_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int port_ = 0;
    std::string scriptPath_;
};

}  // namespace sandbox
