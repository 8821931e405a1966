// The one main of the benchmark program; each bench_*.cpp registers its cases.
//
// Every selected case runs twice in one process: first with one thread for
// our routines and for OpenCV, then with every core for both (OpenCV with its
// default thread pool). Each result's name ends in /threads:1 or
// /threads:all. KORVANE_BENCH_THREADS=1 or =all runs one of the two passes
// only. bench/ratios.py prints the table of ratios from one run's JSON.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/par/par.h"

#ifdef KORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Passes every run on to the reporter chosen by --benchmark_format, its name
// tagged with the pass.
class TaggedReporter : public benchmark::BenchmarkReporter {
public:
    TaggedReporter(benchmark::BenchmarkReporter* inner, std::string tag) : inner_(inner), tag_(std::move(tag)) {}
    bool ReportContext(const Context& context) override { return inner_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> tagged = runs;
        for (Run& r : tagged) r.run_name.args += (r.run_name.args.empty() ? "" : "/") + tag_;
        inner_->ReportRuns(tagged);
    }
    void Finalize() override { inner_->Finalize(); }

private:
    benchmark::BenchmarkReporter* inner_;
    std::string tag_;
};

void set_pass_threads(bool one) {
    par::set_threads(one ? 1 : 0);
#ifdef KORVANE_HAVE_OPENCV
    cv::setNumThreads(one ? 1 : -1);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char* which = std::getenv("KORVANE_BENCH_THREADS");
    const bool one = !which || std::strcmp(which, "all") != 0;
    const bool all = !which || std::strcmp(which, "1") != 0;
    // The library keeps the display reporter for the life of the program.
    benchmark::BenchmarkReporter* display = benchmark::CreateDefaultDisplayReporter();
    for (int pass = 0; pass < 2; ++pass) {
        if ((pass == 0 && !one) || (pass == 1 && !all)) continue;
        set_pass_threads(pass == 0);
        TaggedReporter tagged(display, pass == 0 ? "threads:1" : "threads:all");
        benchmark::RunSpecifiedBenchmarks(&tagged);
    }
    benchmark::Shutdown();
    return 0;
}
