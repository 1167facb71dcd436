// The hand-over of batches between a reading thread and the data pass that keeps its cases: a
// few batches go round, so that the reading runs at most that far ahead and allocates nothing
// once they have grown.
#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

namespace kestrum::input {

/// Batch: reused, with clear() making it empty again.
template <class Batch, std::size_t Depth = 4>
class BatchHandoff {
public:
    BatchHandoff() {
        for (Batch& b : batches_) empty_.push_back(&b);
    }
    BatchHandoff(const BatchHandoff&) = delete;
    BatchHandoff& operator=(const BatchHandoff&) = delete;

    /// The reader's next batch to fill; null once the data pass has stopped.
    Batch* takeEmpty() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !empty_.empty(); });
        if (stopped_) return nullptr;
        Batch* b = empty_.front();
        empty_.pop_front();
        return b;
    }
    void putFull(Batch* b) {
        {
            std::lock_guard lock(mutex_);
            full_.push_back(b);
        }
        changed_.notify_all();
    }
    /// The data pass's next batch, in the order the reader filled them.
    Batch* takeFull() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty(); });
        Batch* b = full_.front();
        full_.pop_front();
        return b;
    }
    void putEmpty(Batch* b) {
        b->clear();
        {
            std::lock_guard lock(mutex_);
            empty_.push_back(b);
        }
        changed_.notify_all();
    }
    /// The data pass ends early: the reader stops at its next batch.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::array<Batch, Depth> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch*> empty_, full_;
    bool stopped_ = false;
};

/// Texts a batch copies out of what its reader reuses, one after another in a buffer kept from
/// batch to batch; each is known by where it ends (its start: the end of the one before).
class CopiedTexts {
public:
    /// Copies text after the others: where it ends.
    std::size_t append(std::string_view text) {
        if (used_ + text.size() > bytes_.size()) bytes_.resize(std::max({FirstSize, 2 * bytes_.size(), used_ + text.size()}));
        if (!text.empty()) std::memcpy(bytes_.data() + used_, text.data(), text.size());
        return used_ += text.size();
    }
    /// The text that ends at end, after the one that ends at from.
    std::string_view view(std::size_t from, std::size_t end) const { return {bytes_.data() + from, end - from}; }
    /// The bytes of all the texts.
    std::size_t size() const { return used_; }
    void clear() { used_ = 0; }

private:
    static constexpr std::size_t FirstSize = std::size_t{64} << 10;
    std::vector<char> bytes_;
    std::size_t used_ = 0;
};

}  // namespace kestrum::input
