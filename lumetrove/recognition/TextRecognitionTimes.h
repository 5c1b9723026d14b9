#pragma once

// Where a recognition's time goes: with LUMETROVE_RECOGNITION_TIMES set, each stage on each thread is timed (wall
// and processor time), and the stages of every recognition are written to standard error as it answers. Unset, a
// timed stage costs one test of a flag read once.

#include <chrono>

namespace lumetrove::recognition {

/// Whether stages are timed: LUMETROVE_RECOGNITION_TIMES set to anything but 0 as the process starts.
bool stagesTimed();

/// Times the stage `name` (a literal) of the recognition under way, with `detail` (a block, a piece, or -1), from its
/// making to its end.
class TimedStage {
public:
    explicit TimedStage(const char* name, long detail = -1)
    {
        if (stagesTimed()) {
            begin(name, detail);
        }
    }
    ~TimedStage()
    {
        if (name_) {
            end();
        }
    }
    TimedStage(const TimedStage&) = delete;
    TimedStage& operator=(const TimedStage&) = delete;

private:
    void begin(const char* name, long detail);
    void end();

    const char* name_ = nullptr;
    long detail_ = -1;
    std::chrono::steady_clock::time_point wallFrom_;
    std::chrono::nanoseconds processorFrom_{0};
};

/// Begins a recognition's timing: the stages timed from now on are its own.
void beginTimedRecognition();
/// Writes the stages of the recognition begun last to standard error: each stage with its thread, its start and end
/// (milliseconds from the beginning) and its processor time, then per stage the processor time of all its runs.
void reportTimedRecognition();

} // namespace lumetrove::recognition
