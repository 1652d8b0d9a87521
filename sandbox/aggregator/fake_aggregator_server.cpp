// fake_aggregator_server SCRIPT: runs a FakeAggregator as a child process (the
// demo's aggregator server). The script, one directive a line ("#" starts a
// comment):
//
//   product CODE KEY                      product code and key
//   lifetime SECONDS                      stop by itself after this long (default 120)
//   host BEHAVIOUR [CERT]                 normal, slow, stalled, closed, dropped, html500,
//                                         empty200, jsonarray, garbage; CERT valid,
//                                         wronghost or selfsigned for HTTPS
//   serverlist CODE CHANNEL BODY          the server-list page; "{host0}" ... in BODY
//                                         become the base URLs of the hosts made so far
//   antiaddiction CODE CHANNEL BODY       the anti-addiction page
//   reply PATH STATUS BODY                a scripted reply for an API path
//   default PATH STATUS BODY              the default reply for an API path
//
// Prints "PORT <n>" (the first host's port, as ServerProcess expects), then
// "HOST <base URL>" for every host, and serves until its lifetime ends or
// SIGTERM/SIGINT.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/aggregator/FakeAggregator.h"

namespace {

std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }

std::string restOfLine(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    size_t start = rest.find_first_not_of(' ');
    return start == std::string::npos ? "" : rest.substr(start);
}

std::string withHosts(std::string body, const std::vector<std::string>& hosts) {
    for (size_t i = 0; i < hosts.size(); ++i) {
        std::string mark = "{host" + std::to_string(i) + "}";
        for (size_t at = body.find(mark); at != std::string::npos; at = body.find(mark))
            body.replace(at, mark.size(), hosts[i]);
    }
    return body;
}

}  // namespace

int main(int argc, char** argv) {
    using sandbox::AggregatorCertificate;
    using sandbox::AggregatorHostBehaviour;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::map<std::string, AggregatorHostBehaviour> behaviours = {
        {"normal", AggregatorHostBehaviour::Normal},     {"slow", AggregatorHostBehaviour::Slow},
        {"stalled", AggregatorHostBehaviour::Stalled},   {"closed", AggregatorHostBehaviour::Closed},
        {"dropped", AggregatorHostBehaviour::Dropped},   {"html500", AggregatorHostBehaviour::Html500},
        {"empty200", AggregatorHostBehaviour::Empty200}, {"jsonarray", AggregatorHostBehaviour::JsonArray},
        {"garbage", AggregatorHostBehaviour::Garbage},
    };
    const std::map<std::string, AggregatorCertificate> certificates = {
        {"valid", AggregatorCertificate::Valid},
        {"wronghost", AggregatorCertificate::WrongHost},
        {"selfsigned", AggregatorCertificate::SelfSigned},
    };

    // The lifetime is needed before the first host starts: read it first.
    std::vector<std::string> lines;
    sandbox::FakeAggregatorOptions options;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(line);
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "lifetime") {
            long seconds = 0;
            in >> seconds;
            if (seconds > 0) options.lifetime = std::chrono::seconds(seconds);
        } else if (word == "product") {
            in >> options.productCode >> options.productKey;
        }
    }

    sandbox::FakeAggregator fake(options);
    std::vector<std::string> hosts;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::istringstream in(lines[n]);
        std::string word;
        in >> word;
        auto bad = [&] {
            std::fprintf(stderr, "%s:%zu: cannot read \"%s\"\n", argv[1], n + 1, lines[n].c_str());
            return 2;
        };
        if (word == "lifetime" || word == "product") continue;
        if (word == "host") {
            std::string behaviour, certificate;
            in >> behaviour >> certificate;
            auto b = behaviours.find(behaviour);
            auto c = certificates.find(certificate);
            if (b == behaviours.end() || (!certificate.empty() && c == certificates.end())) return bad();
            std::string url = fake.addHost(b->second, certificate.empty() ? AggregatorCertificate::None : c->second);
            if (url.empty()) {
                std::fprintf(stderr, "cannot start host %zu\n", hosts.size());
                return 1;
            }
            hosts.push_back(url);
        } else if (word == "serverlist" || word == "antiaddiction") {
            std::string code, channel;
            in >> code >> channel;
            std::string body = withHosts(restOfLine(in), hosts);
            if (channel.empty()) return bad();
            if (word == "serverlist") fake.setServerList(code, channel, body);
            else fake.setAntiAddiction(code, channel, body);
        } else if (word == "reply" || word == "default") {
            std::string path;
            int status = 0;
            in >> path >> status;
            if (path.empty() || status <= 0) return bad();
            std::string body = restOfLine(in);
            if (word == "reply") fake.scriptReply(path, body, status);
            else fake.setDefaultReply(path, body, status);
        } else {
            return bad();
        }
    }
    if (hosts.empty()) {
        std::fprintf(stderr, "%s: no host\n", argv[1]);
        return 2;
    }
    ::signal(SIGTERM, onSignal);
    ::signal(SIGINT, onSignal);
    std::printf("PORT %s\n", hosts[0].substr(hosts[0].rfind(':') + 1).c_str());
    for (auto& h : hosts) std::printf("HOST %s\n", h.c_str());
    std::fflush(stdout);
    auto end = std::chrono::steady_clock::now() + options.lifetime;
    while (!interrupted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}
