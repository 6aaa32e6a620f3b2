// Logger throughput: 8 threads write 1,000,000 lines to a file log, against
// the ceiling of writing the same formatted lines through one buffered
// fwrite stream.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "uLog.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kThreads = 8;
constexpr int kLines = 1000000;

// Converts any steady_clock duration to fractional seconds; for example, 1500 ms gives 1.5.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// As the service core sets its logs up: date and identifier (thread id).
void Configure(TLog& log, const fs::path& dir) {
    log.SetPath(dir.string());
    log.SetLogName("bench.log");
    log.SetLogTypes(TLogTypes::All());
    log.SetLogDate(true);
    log.SetLogIdentifier(true);
    log.SetIdentifyWithThreadID(true);
}

std::string Message(int i) { return "Processing request " + std::to_string(i) + " of the intake queue"; }

}  // namespace

int main() {
    // The process id in the name keeps concurrent runs apart, and remove_all clears whatever an
    // earlier run with the same id left behind.
    const fs::path dir = fs::temp_directory_path() / ("korm-log-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    // Logger: callers only queue; the time ends when every line is on disk.
    std::vector<double> maxWait(kThreads);
    // callers holds the time until the last AddLog returned, measured from the same start as the
    // logger total, so the two differ by what the log still writes after the callers finish.
    Clock::duration callers{};
    const auto start = Clock::now();
    {
        TLog log(true, true);
        Configure(log, dir / "logger");
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // A spin barrier: each thread counts itself in and busy-waits until all kThreads
                // have started, so thread creation does not stagger the load.
                ++ready;
                while (ready.load() < kThreads) {
                }
                double worst = 0;
                // Thread t sends lines t, t+8, t+16 and so on, so the eight threads together send
                // each index from 0 to 999999 exactly once; thread 3 sends 3, 11, 19 and onward.
                for (int i = t; i < kLines; i += kThreads) {
                    const auto a = Clock::now();
                    log.AddLog(ltStandard, Message(i));
                    worst = std::max(worst, Seconds(Clock::now() - a));
                }
                // Each thread writes only its own slot, so no lock is needed, and the joins make
                // the values visible to main.
                maxWait[t] = worst;
            });
        for (auto& th : threads) th.join();
        // Taken inside the scope, before the destructor runs.
        callers = Clock::now() - start;
    }  // destruction writes what is still queued
    // Taken after the scope ends, so it includes what the destructor writes.
    const double logger = Seconds(Clock::now() - start);

    // Ceiling: the same lines formatted and written through one stream.
    const auto c0 = Clock::now();
    {
        TLog formatter(false, false);
        Configure(formatter, dir);
        fs::create_directories(dir / "ceiling");
        FILE* f = std::fopen((dir / "ceiling" / "bench.log").c_str(), "wb");
        std::vector<char> buffer(1 << 20);
        std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
        std::fwrite("\xEF\xBB\xBF", 1, 3, f);
        for (int i = 0; i < kLines; ++i) {
            // Formatting runs inside the timed loop, so the ceiling pays the same per-line
            // formatting cost.
            const std::string line = formatter.FormatLogLine(ltStandard, Message(i), "");
            std::fwrite(line.data(), 1, line.size(), f);
            std::fwrite("\r\n", 1, 2, f);
        }
        std::fclose(f);
    }
    const double ceiling = Seconds(Clock::now() - c0);

    // Every file in the logger directory is summed, since the lines may be spread over more than
    // one file.
    uintmax_t loggerBytes = 0, files = 0;
    for (const auto& e : fs::directory_iterator(dir / "logger")) {
        loggerBytes += fs::file_size(e.path());
        ++files;
    }
    std::printf("lines:                 %d from %d threads\n", kLines, kThreads);
    std::printf("logger:                %.0f lines/s (%.3f s, %ju bytes in %ju files)\n",
                kLines / logger, logger, loggerBytes, files);
    std::printf("callers done after:    %.3f s; longest single AddLog %.3f ms\n", Seconds(callers),
                *std::max_element(maxWait.begin(), maxWait.end()) * 1000.0);
    std::printf("ceiling (one fwrite):  %.0f lines/s (%.3f s)\n", kLines / ceiling, ceiling);
    // Logger speed as a share of the ceiling; for example, a ceiling of 2 s against a logger of 4
    // s gives 0.50.
    std::printf("ratio logger/ceiling:  %.2f\n", ceiling / logger);
    fs::remove_all(dir);
    return 0;
}
