/*
 * Runs each started operation on a thread of its own but strictly in start order. Start stamps
 * each entry with a turn number; Execute waits on the condition variable until the shared turn
 * counter reaches it, runs the operation or the cancel callback, then advances the counter and
 * moves its entry from running_ to ended_. A thread never joins itself: ended threads are joined
 * by the next Start or by Wait. Wait with abort cancels every entry not yet at its turn.
 */
#include "imaging/io/KVIOThread.h"

#include <algorithm>

#include "platform/DebugOutput.h"

TKVIOThreads::TKVIOThreads(std::function<void()> failed, std::function<void(TKVIOThreadKind)> cancelled)
    : failed_(std::move(failed)), cancelled_(std::move(cancelled)) {}

TKVIOThreads::~TKVIOThreads() { Wait(false, {}); }

void TKVIOThreads::Start(TKVIOThreadKind kind, std::function<void()> operation) {
    // Joining the ended threads first keeps ended_ from growing across many starts.
    JoinEnded();
    const std::lock_guard lock(mutex_);
    // std::list keeps entry's address fixed while other entries are added or spliced, which the
    // thread's lambda relies on; the entry is listed under the lock before its thread exists.
    TThread& entry = running_.emplace_back();
    entry.kind = kind;
    entry.operation = std::move(operation);
    entry.turn = nextTurn_;
    try {
        entry.thread = std::thread([this, &entry] { Execute(entry); });
    } catch (...) {
        // The turn counter is not advanced on failure, so the numbering has no gap that would
        // leave later threads waiting forever.
        running_.pop_back();
        throw;
    }
    ++nextTurn_;
}

void TKVIOThreads::Execute(TThread& entry) {
    bool cancelled;
    {
        std::unique_lock lock(mutex_);
        // Example: with turn_ 2, the threads holding turns 3 and 4 sleep here until the thread
        // with turn 2 finishes and raises turn_ to 3.
        changed_.wait(lock, [&] { return turn_ == entry.turn; });
        cancelled = entry.cancelled;
    }
    try {
        if (cancelled) cancelled_(entry.kind);
        else entry.operation();
    } catch (...) {
        OutputDebugText("Exception in TKVIOThread.Execute");
        failed_();
    }
    // What the operation holds goes before the thread is unlisted, while its owner surely lives.
    entry.operation = nullptr;
    const std::lock_guard lock(mutex_);
    ++turn_;
    const auto self = std::find_if(running_.begin(), running_.end(), [&](const TThread& t) { return &t == &entry; });
    // splice moves the node itself, so the std::thread inside it stays valid for JoinEnded.
    ended_.splice(ended_.end(), running_, self);
    // Told under the lock: a waiter that then frees the owner finds this thread done with it.
    changed_.notify_all();
}

bool TKVIOThreads::IsInside() const {
    const std::lock_guard lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(running_.begin(), running_.end(), [&](const TThread& t) { return t.thread.get_id() == self; });
}

std::vector<TKVIOThreadKind> TKVIOThreads::Kinds() const {
    const std::lock_guard lock(mutex_);
    std::vector<TKVIOThreadKind> kinds;
    for (const TThread& t : running_) kinds.push_back(t.kind);
    return kinds;
}

void TKVIOThreads::Wait(bool abort, const std::function<void()>& stop) {
    {
        std::unique_lock lock(mutex_);
        if (abort) {
            stop();
            for (TThread& t : running_)
                if (t.turn != turn_) t.cancelled = true;
        }
        // On one of the threads (an event of its operation) the list cannot empty before it returns.
        const std::thread::id self = std::this_thread::get_id();
        if (std::any_of(running_.begin(), running_.end(), [&](const TThread& t) { return t.thread.get_id() == self; }))
            return;
        changed_.wait(lock, [&] { return running_.empty(); });
        // The second stop runs once every thread has left the list.
        if (abort) stop();
    }
    JoinEnded();
}

void TKVIOThreads::JoinEnded() {
    std::list<TThread> ended;
    {
        const std::lock_guard lock(mutex_);
        ended.swap(ended_);
    }
    for (TThread& t : ended) t.thread.join();
}
