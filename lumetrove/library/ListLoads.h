#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

namespace lumetrove {

/// Where the loads of a list stand, counted in generations: every load, and every list put in place without
/// one, takes the next generation when it starts, and a list is shown only when it is newer than the one
/// shown. So a load started later always wins: an older result that arrives afterwards is dropped. Main
/// thread, except what `pool` hands the loads on the thread pool.
class ListLoads {
public:
    /// What the list shown is, next to the loads started.
    enum class State {
        /// As new as every load started.
        listed,
        /// A load started later is under way.
        loading,
        /// The first part of a load is shown; its whole list is still being read.
        partShown,
        /// The rows were let go of: nothing is loaded until they are taken again.
        released,
    };

    /// What the loads on the thread pool read of the generations.
    struct Pool {
        /// The generation started last: a load that is no longer it when its turn comes skips its work.
        std::atomic<quint64> latest{0};
        /// The generation at which the rows were let go of: a load at or below it drops its rows itself.
        std::atomic<quint64> released{0};
    };

    State state() const
    {
        if (rowsReleased_) {
            return State::released;
        }
        if (shown_ > listed_) {
            return State::partShown;
        }
        return started_ > listed_ ? State::loading : State::listed;
    }
    /// False until a list (or the first part of one) has been shown since the start or the last release.
    bool loaded() const { return shown_ > released_; }
    bool rowsReleased() const { return rowsReleased_; }
    quint64 started() const { return started_; }
    /// The generation of the list shown, whole or the first part of one.
    quint64 shown() const { return shown_; }
    /// The generation of the last whole list shown.
    quint64 listed() const { return listed_; }
    /// Loads begun and not yet ended.
    int inFlight() const { return inFlight_; }
    std::shared_ptr<const Pool> pool() const { return pool_; }

    /// The next generation, for a list that replaces whatever was started before it.
    quint64 next()
    {
        pool_->latest.store(++started_, std::memory_order_release);
        return started_;
    }
    /// A load on the pool begins; `end` once its result is back.
    quint64 begin()
    {
        ++inFlight_;
        return next();
    }
    void end() { --inFlight_; }

    /// Whether the first part of the load `generation` may be shown: nothing as new is.
    bool mayShowPart(quint64 generation) const
    {
        return generation > shown_ && generation > listed_ && generation > released_;
    }
    void partShown(quint64 generation) { shown_ = generation; }
    /// Whether the result of the load `generation` was dropped by a release of the rows.
    bool droppedByRelease(quint64 generation) const { return generation <= released_; }
    /// Whether the whole list of the load `generation` may be shown: nothing newer is, not even a first part.
    bool mayList(quint64 generation) const { return generation > listed_ && generation >= shown_; }
    /// Whether the whole list of `generation` completes the first part shown: one change of the list.
    bool isRestOfPart(quint64 generation) const
    {
        return (generation == shown_ && shown_ > listed_) || generation == restOfPart_;
    }
    /// The load `generation`, started after a list replaced the first part of one, reads that part's rest.
    void restOfPartIs(quint64 generation) { restOfPart_ = generation; }
    void listedAt(quint64 generation) { listed_ = shown_ = generation; }

    /// The rows are let go of: loads under way drop theirs, and loads started until `reacquire` wait for it.
    void release()
    {
        rowsReleased_ = true;
        released_ = next();
        pool_->released.store(released_, std::memory_order_release);
    }
    void reacquire() { rowsReleased_ = false; }

private:
    quint64 started_ = 0;
    quint64 shown_ = 0;
    quint64 listed_ = 0;
    quint64 released_ = 0;
    quint64 restOfPart_ = 0;
    int inFlight_ = 0;
    bool rowsReleased_ = false;
    std::shared_ptr<Pool> pool_ = std::make_shared<Pool>();
};

} // namespace lumetrove
