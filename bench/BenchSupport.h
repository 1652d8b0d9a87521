// What every benchmark program shares: a reporter that shows the usual table
// (without colour codes, so that the closing lines stand alone) and keeps each
// benchmark's time per repetition, and the printing of the closing
// "RATIO <name> <value>" lines.
//
// Comparisons are fair to a shared, noisy machine: unless the command line
// says otherwise, every benchmark runs kDefaultRepetitions times (or as many
// as the program asks for) with the repetitions of all benchmarks
// interleaved in a random order (round i runs repetition i of each), and a
// ratio is the median over the rounds of ours against the anchor of the
// same round.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kDefaultRepetitions = 7;

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

    // Seconds per iteration by benchmark name (as registered, without the
    // "/real_time" suffix), by repetition.
    std::map<std::string, std::map<int64_t, double>> seconds;

    // Shows only the aggregates of repeated benchmarks (unless every run is
    // asked for), keeps every repetition.
    bool showEveryRun = false;

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& r : runs) {
            if (showEveryRun || r.repetitions <= 1 || r.run_type == Run::RT_Aggregate) shown.push_back(r);
            if (r.run_type != Run::RT_Iteration || r.iterations <= 0 || r.error_occurred) continue;
            const double s = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            seconds[r.run_name.function_name][std::max<int64_t>(r.repetition_index, 0)] = s;
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    // The median over the rounds where both ran of our throughput over the
    // anchor's (the anchor's time over ours) when `throughput`, else of our
    // time over the anchor's. Negative when either did not run.
    double ratio(const std::string& ours, const std::string& anchor, bool throughput = true) const {
        auto o = seconds.find(ours), a = seconds.find(anchor);
        if (o == seconds.end() || a == seconds.end()) return -1;
        std::vector<double> r;
        for (auto [rep, os] : o->second) {
            auto as = a->second.find(rep);
            if (as == a->second.end() || os <= 0 || as->second <= 0) continue;
            r.push_back(throughput ? as->second / os : os / as->second);
        }
        if (r.empty()) return -1;
        std::sort(r.begin(), r.end());
        size_t n = r.size();
        return n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    }

    // Prints "RATIO <name> <value>"; nothing when either benchmark did not run.
    void printRatio(const std::string& name, const std::string& ours, const std::string& anchor,
                    bool throughput = true) const {
        double v = ratio(ours, anchor, throughput);
        if (v < 0) return;
        std::cout.flush();
        std::printf("RATIO %s %.3f\n", name.c_str(), v);
        std::fflush(stdout);
    }
};

// What the whole process (the fake servers' threads included) spends per item
// over a benchmark's timed loop: context switches and CPU time. Built before
// the loop, reported after it as the counters "switches" and "cpu_us" per item.
class ProcessCost {
public:
    ProcessCost() { getrusage(RUSAGE_SELF, &start_); }

    void report(benchmark::State& state, int64_t items) const {
        if (items <= 0) return;
        rusage end{};
        getrusage(RUSAGE_SELF, &end);
        const double switches = double(end.ru_nvcsw - start_.ru_nvcsw) + double(end.ru_nivcsw - start_.ru_nivcsw);
        const double cpu =
            seconds(end.ru_utime) + seconds(end.ru_stime) - seconds(start_.ru_utime) - seconds(start_.ru_stime);
        state.counters["switches"] = switches / double(items);
        state.counters["cpu_us"] = cpu * 1e6 / double(items);
    }

private:
    static double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
    rusage start_{};
};

struct Ratio {
    std::string name;
    std::string ours;
    std::string anchor;
    bool throughput = true;  // else our time over the anchor's
};

// Comparisons registered along with their benchmarks (see compare()).
inline std::vector<Ratio>& registeredRatios() {
    static std::vector<Ratio> ratios;
    return ratios;
}

// Registers our benchmark and the anchor under the given names and the
// comparison `name` between them; returns both for further settings.
template <class Ours, class Anchor>
std::pair<benchmark::internal::Benchmark*, benchmark::internal::Benchmark*> compare(
    const std::string& name, const std::string& oursName, Ours ours, const std::string& anchorName, Anchor anchor) {
    auto* o = benchmark::RegisterBenchmark(oursName.c_str(), ours);
    auto* a = benchmark::RegisterBenchmark(anchorName.c_str(), anchor);
    registeredRatios().push_back({name, oursName, anchorName, true});
    return {o, a};
}

// The whole main() of a benchmark program: runs the benchmarks the command
// line selects (repeated and interleaved unless it says otherwise), then
// prints one RATIO line per comparison: those given here, then those
// registered with compare().
inline int runAndReport(int argc, char** argv, std::initializer_list<Ratio> ratios = {},
                        int repetitions = kDefaultRepetitions) {
    RecordingReporter reporter;
    // Defaults first: flags given on the command line come later and win.
    // Our own flag, --show_every_run, is kept from the library.
    std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argv[0], reps.data(), interleave.data()};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--show_every_run") reporter.showEveryRun = true;
        else args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Ratio& r : ratios) reporter.printRatio(r.name, r.ours, r.anchor, r.throughput);
    for (const Ratio& r : registeredRatios()) reporter.printRatio(r.name, r.ours, r.anchor, r.throughput);
    return 0;
}

}  // namespace bench
