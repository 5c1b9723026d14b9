/*
 * Collects timed stages from any thread into one shared trace and prints it on request. A
 * `TimedStage` notes its name, detail, wall start and thread processor time on `begin`; `end` adds
 * the elapsed processor time and this thread's id, then appends one `Stage` under the trace's
 * mutex. `beginTimedRecognition` resets the start and clears the stages, and
 * `reportTimedRecognition` prints them against that start. Both do nothing unless `stagesTimed()`.
 */
#include "lumetrove/recognition/TextRecognitionTimes.h"

#include "lumetrove/recognition/TextRecognitionEngine.h"

#include <QtGlobal>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumetrove::recognition {

namespace {

struct Stage {
    const char* name;
    long detail;
    std::thread::id thread;
    std::chrono::steady_clock::time_point from;
    std::chrono::steady_clock::time_point to;
    // Processor time the stage used, which is less than its wall span where the thread waited.
    std::chrono::nanoseconds processor;
};

struct Trace {
    std::mutex mutex;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    std::vector<Stage> stages;
};

Trace& trace()
{
    static Trace* kept = new Trace; // stages may end on reading threads as the process ends
    return *kept;
}

double millisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

bool stagesTimed()
{
    // Read on the first call only; a later change to the environment is not seen.
    static const bool timed = qEnvironmentVariableIsSet("LUMETROVE_RECOGNITION_TIMES") &&
                              qEnvironmentVariable("LUMETROVE_RECOGNITION_TIMES") != QLatin1String("0");
    return timed;
}

void TimedStage::begin(const char* name, long detail)
{
    name_ = name;
    detail_ = detail;
    wallFrom_ = std::chrono::steady_clock::now();
    processorFrom_ = threadProcessorTime();
}

void TimedStage::end()
{
    const Stage stage{name_,
                      detail_,
                      std::this_thread::get_id(),
                      wallFrom_,
                      std::chrono::steady_clock::now(),
                      threadProcessorTime() - processorFrom_};
    const std::lock_guard lock(trace().mutex);
    trace().stages.push_back(stage);
}

void beginTimedRecognition()
{
    if (!stagesTimed()) {
        return;
    }
    const std::lock_guard lock(trace().mutex);
    trace().began = std::chrono::steady_clock::now();
    trace().stages.clear();
}

void reportTimedRecognition()
{
    if (!stagesTimed()) {
        return;
    }
    const std::lock_guard lock(trace().mutex);
    std::map<std::thread::id, int> threads;
    // Keyed by the name's text, not its pointer, so equal literals merge; totals print in name
    // order.
    std::map<std::string, std::pair<double, int>> totals;
    double last = 0;
    for (const Stage& stage : trace().stages) {
        // `emplace` keeps an existing entry, so each thread is numbered by first appearance: 0, 1,
        // 2.
        const int thread = threads.emplace(stage.thread, int(threads.size())).first->second;
        const double from = millisecondsBetween(trace().began, stage.from);
        const double to = millisecondsBetween(trace().began, stage.to);
        const double processor = std::chrono::duration<double, std::milli>(stage.processor).count();
        // Wall time is the latest end, not a sum: stages 0..40 and 10..50 on two threads report 50
        // ms.
        last = std::max(last, to);
        fprintf(stderr, "stage %-12s %5ld thread %2d %8.1f .. %8.1f ms  cpu %8.1f ms\n", stage.name, stage.detail,
                thread, from, to, processor);
        auto& total = totals[stage.name];
        total.first += processor;
        ++total.second;
    }
    for (const auto& [name, total] : totals) {
        fprintf(stderr, "total %-12s cpu %8.1f ms in %d\n", name.c_str(), total.first, total.second);
    }
    fprintf(stderr, "recognition %.1f ms wall\n", last);
}

} // namespace lumetrove::recognition
