/*
 * Turns a line-based script into server options, routes and mounts, and runs a server program in a
 * child process from script text. parse() fills a ServerScript, and applyTo() registers its routes
 * and mounts with a FakeServer. ServerProcess::start() writes the script to a temporary file,
 * passes its path to the program and waits for a "PORT" line with a number on the child's standard
 * output. stop() undoes that, and start() calls it first, so an object has at most one child.
 */
#include "sandbox/ServerScript.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sandbox/TestCertificates.h"

namespace sandbox {

namespace {

// The whole text must be a number: "12a", "+5" and "" fail, as does a value too large for a long.
// "-5" passes, which is why callers check the range themselves.
bool toNumber(const std::string& text, long& out) {
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

// Taken from the raw line rather than from split words, so inner spaces survive: "body  a  b"
// gives "a  b". Nothing after the word gives an empty string.
std::string restAfter(const std::string& line, const std::string& word) {
    auto pos = line.find(word);
    pos = line.find_first_not_of(' ', pos + word.size());
    return pos == std::string::npos ? "" : line.substr(pos);
}

}  // namespace

// Writes into `out` as it goes, so after a failure it holds what the earlier lines set; `error`
// names the line.
bool ServerScript::parse(const std::string& text, ServerScript& out, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    RouteSpec* current = nullptr;
    bool bodyStarted = false;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == '#') continue;
        std::vector<std::string> args;
        for (std::string a; words >> a;) args.push_back(a);
        long n = 0;
        if (word == "tls") {
            const auto& certs = TestCertificates::shared();
            if (!certs.ok) return fail("test certificates unavailable");
            out.options.tls = true;
            out.options.certFile = certs.serverCertFile;
            out.options.keyFile = certs.serverKeyFile;
        } else if (word == "lifetime" || word == "idle") {
            if (args.size() != 1 || !toNumber(args[0], n) || n < 0) return fail("expects seconds");
            (word == "lifetime" ? out.options.lifetime : out.options.idleTimeout) = std::chrono::seconds(n);
        } else if (word == "mount") {
            if (args.size() != 2) return fail("expects a prefix and a folder");
            out.mounts.emplace_back(args[0], args[1]);
        } else if (word == "route") {
            if (args.size() != 3 || !toNumber(args[2], n) || n < 100 || n > 999)
                return fail("expects METHOD PATH STATUS");
            out.routes.push_back({args[0], args[1], Reply{}});
            current = &out.routes.back();
            current->reply.status = static_cast<int>(n);
            bodyStarted = false;
        } else if (!current) {
            return fail("'" + word + "' outside a route");
        } else if (word == "header") {
            if (args.empty()) return fail("expects a name and a value");
            current->reply.headers.emplace_back(args[0], restAfter(line, args[0]));
        } else if (word == "body") {
            // Repeated body lines are joined with a newline but get none at the end: "a" then "b"
            // gives "a\nb".
            if (bodyStarted) current->reply.body += "\n";
            current->reply.body += restAfter(line, "body");
            bodyStarted = true;
        } else if (word == "bodyfile") {
            std::ifstream in(restAfter(line, "bodyfile"), std::ios::binary);
            if (!in) return fail("cannot read the body file");
            std::stringstream s;
            s << in.rdbuf();
            current->reply.body = s.str();
        } else if (word == "chunks") {
            for (auto& a : args) {
                if (!toNumber(a, n) || n <= 0) return fail("chunk sizes must be positive");
                current->reply.chunkSizes.push_back(static_cast<size_t>(n));
            }
        } else if (word == "delay") {
            if (args.size() != 1 || !toNumber(args[0], n) || n < 0) return fail("expects milliseconds");
            current->reply.delay = std::chrono::milliseconds(n);
        } else {
            return fail("unknown word '" + word + "'");
        }
    }
    return true;
}

// Covers routes and mounts; the parsed options are left to the caller.
void ServerScript::applyTo(FakeServer& server) const {
    for (auto& r : routes) server.route(r.method, r.path, r.reply);
    for (auto& [prefix, folder] : mounts) server.mount(prefix, folder);
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const std::string& program, const std::string& script) {
    stop();
    auto pattern = (std::filesystem::temp_directory_path() / "sandbox-script-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    // Remembered before the write, so that stop() removes the file whichever later step fails.
    scriptPath_ = pattern;
    bool written = ::write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    ::close(fd);
    if (!written) return false;

    // Both ends close on exec; the copy that dup2() puts on standard output lacks that flag and
    // stays open in the program.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl() took effect, no signal would come; a changed parent
        // pid shows that case.
        if (::getppid() != parent) ::_exit(1);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execl(program.c_str(), program.c_str(), scriptPath_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent's write end is closed by now, so a child that exits early or fails to exec shows
    // as end of file instead of using up the ten seconds.
    pid_ = pid;
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[128];
        ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    long port = 0;
    // For "PORT 8080\n" the newline is at 9, so 9 - 5 = 4 characters are parsed.
    if (out.rfind("PORT ", 0) == 0 && toNumber(out.substr(5, out.find('\n') - 5), port) && port > 0) {
        port_ = static_cast<int>(port);
        return true;
    }
    stop();
    return false;
}

void ServerProcess::stop() {
    // The check matters: kill() with -1 would signal every process it may. waitpid() then blocks
    // until the child has ended, and reaps it.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    port_ = 0;
    if (!scriptPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(scriptPath_, ec);
        scriptPath_.clear();
    }
}

}  // namespace sandbox
