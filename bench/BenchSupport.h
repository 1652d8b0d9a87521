// What every benchmark program shares: a reporter that shows the usual table
// (without colour codes, so that the closing lines stand alone) and keeps each
// benchmark's time, and the printing of the closing "RATIO <name> <value>"
// lines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

    // Seconds per iteration by benchmark name (as registered, without the
    // "/real_time" suffix): the median of the repetitions when repeated (the
    // machine may be shared), else the single run.
    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            const double s = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                seconds[name] = s;
                medians_.insert(name);
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medians_.count(name)) {
                seconds[name] = s;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "RATIO <name> <value>": our throughput over the anchor's (the
    // anchor's time over ours) when `throughput`, else our time over the
    // anchor's. Nothing when either benchmark did not run.
    void printRatio(const std::string& name, const std::string& ours, const std::string& anchor,
                    bool throughput = true) const {
        auto o = seconds.find(ours), a = seconds.find(anchor);
        if (o == seconds.end() || a == seconds.end() || o->second <= 0 || a->second <= 0) return;
        std::cout.flush();
        std::printf("RATIO %s %.3f\n", name.c_str(), throughput ? a->second / o->second : o->second / a->second);
        std::fflush(stdout);
    }

private:
    std::set<std::string> medians_;
};

struct Ratio {
    const char* name;
    const char* ours;
    const char* anchor;
    bool throughput = true;  // else our time over the anchor's
};

// The whole main() of a benchmark program: runs the benchmarks the command
// line selects, then prints one RATIO line per comparison.
inline int runAndReport(int argc, char** argv, std::initializer_list<Ratio> ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Ratio& r : ratios) reporter.printRatio(r.name, r.ours, r.anchor, r.throughput);
    return 0;
}

}  // namespace bench
