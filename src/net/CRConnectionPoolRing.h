// The idle ring of a bounded connection pool, its slots and its background pass, for any
// connection type: the database pools (CRConnectionPoolPools.h) and the pools of the
// secure library's web connections use the same ring.
//
// The ring holds up to Capacity idle connections with the use stamp each got when it came
// back, oldest at the head. A slot is a connection lent out or taken out of the ring for a
// moment (by the pass or a clear); the slot event is set while fewer than the pool's
// maximum are taken.
//
// Locks: QueueLock (ring, head, tail, idle count) is always taken before CountLock (taken
// count, slot event); StampLock (the use counter) is taken alone. No connection is
// examined or freed while any of them is held.
//
// Detaching: a pool that goes while connections are still lent out detaches its ring:
// nothing is queued any more, and ReleaseSlot answers True for the last slot to come back,
// after which the pool frees itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/CRFunctions.h"
#include "platform/Threads.h"

namespace kestro {

template <class TConnection>
class TConnectionPoolRing {
 public:
  static constexpr int kStampHistorySize = 8;
  enum class TSlot { None, Take, Force };

  explicit TConnectionPoolRing(int32_t capacity)
      : items_(static_cast<size_t>(std::max<int32_t>(capacity, 0)), nullptr),
        stamps_(items_.size(), 0),
        slot_event_(CreateEvent(true)) {}
  TConnectionPoolRing(const TConnectionPoolRing&) = delete;
  TConnectionPoolRing& operator=(const TConnectionPoolRing&) = delete;

  int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
  // An unlimited ring lends any number of slots (the slot event stays set); the ring
  // itself still holds Capacity idle connections at most.
  bool Unlimited() const { return unlimited_; }
  void SetUnlimited(bool value) { unlimited_ = value; }
  TCriticalSection& QueueLock() { return queue_lock_; }
  TCriticalSection& CountLock() { return count_lock_; }
  TEvent& SlotEvent() { return *slot_event_; }

  // Taken count + 1; the caller holds CountLock. Unless unlimited, the slot event is reset
  // at Capacity.
  void TakeSlotLocked() {
    ++taken_count_;
    if (!unlimited_ && taken_count_ >= Capacity()) slot_event_->ResetEvent();
  }
  // Taken count - 1 and the slot event set. True when the ring is detached and this was
  // the last slot: the owner must free itself now and touch nothing else.
  [[nodiscard]] bool ReleaseSlot() {
    TLock count(count_lock_);
    --taken_count_;
    slot_event_->SetEvent();
    return free_with_last_slot_ && taken_count_ == 0;
  }
  // Waits for a free slot and takes it; False when the wait of at most limitMs (INFINITE:
  // no limit) ran out, or at once for a bounded ring without capacity. Another taker may win between the wake and the count: then it waits
  // again within the same limit.
  bool AcquireSlot(uint32_t limitMs) {
    if (!unlimited_ && Capacity() <= 0) return false;
    const uint32_t start = GetTickCount32();
    for (;;) {
      uint32_t wait = INFINITE;
      if (limitMs != INFINITE) {
        const uint32_t elapsed = TickDiff(start, GetTickCount32());
        wait = elapsed >= limitMs ? 0 : limitMs - elapsed;
      }
      if (slot_event_->WaitFor(wait) != wrSignaled) return false;
      TLock count(count_lock_);
      if (unlimited_ || taken_count_ < Capacity()) {
        TakeSlotLocked();
        return true;
      }
      slot_event_->ResetEvent();
    }
  }

  // Takes the head of the ring with its stamp. TSlot::Take also takes a slot and fails
  // when Capacity are taken; TSlot::Force takes one in any case. Fails on an empty ring.
  bool Dequeue(TConnection*& connection, uint32_t& stamp, TSlot slot) {
    TLock queue(queue_lock_);
    if (idle_count_ == 0) return false;
    if (slot != TSlot::None) {
      TLock count(count_lock_);
      if (slot == TSlot::Take && taken_count_ >= Capacity()) return false;
      TakeSlotLocked();
    }
    connection = items_[head_];
    stamp = stamps_[head_];
    items_[head_] = nullptr;
    head_ = (head_ + 1) % static_cast<uint32_t>(items_.size());
    --idle_count_;
    return true;
  }
  // Queues the connection with the stamp at the tail and gives its slot back: True. A
  // detached or full ring queues nothing and keeps the slot: False (the caller frees the
  // connection and then releases the slot).
  bool Enqueue(TConnection* connection, uint32_t stamp) {
    TLock queue(queue_lock_);
    if (detached_ || idle_count_ >= Capacity()) return false;
    items_[tail_] = connection;
    stamps_[tail_] = stamp;
    tail_ = (tail_ + 1) % static_cast<uint32_t>(items_.size());
    ++idle_count_;
    TLock count(count_lock_);
    --taken_count_;
    slot_event_->SetEvent();
    return true;
  }

  // The use counter + 1, the stamp of a connection that comes back.
  uint32_t NextStamp() {
    TLock stamps(stamp_lock_);
    return ++stamp_counter_;
  }
  uint32_t StampCounter() {
    TLock stamps(stamp_lock_);
    return stamp_counter_;
  }
  uint32_t StampHistory(int index) const { return stamp_history_[index]; }
  int32_t Surplus() const { return surplus_; }
  int32_t IdleCount() {
    TLock queue(queue_lock_);
    return idle_count_;
  }
  int32_t TakenCount() {
    TLock count(count_lock_);
    return taken_count_;
  }
  int32_t TotalCount() {
    TLock queue(queue_lock_);
    TLock count(count_lock_);
    return taken_count_ + idle_count_;
  }

  // Stops queueing. Answers whether slots are still taken; then the last one to come back
  // makes ReleaseSlot answer True. The caller frees the idle connections first.
  bool DetachKeepsSlots() {
    TLock count(count_lock_);
    if (taken_count_ == 0) return false;
    free_with_last_slot_ = true;
    return true;
  }
  void StopQueueing() {
    TLock queue(queue_lock_);
    TLock count(count_lock_);
    detached_ = true;
  }
  // For the owner's destructor: no self-free from the slots given back while it clears.
  void ForgetSelfFree() { free_with_last_slot_ = false; }

  // One background pass.
  //  1. recent := the use counter one pass ago, old := eight passes ago; the history moves
  //     on and records the counter now.
  //  2. shed := (surplus + 6) div 8; surplus := idle - minPoolSize - shed.
  //  3. Each connection idle at the start, once, in ring order (a full ring too), taken out
  //     with a slot: examine(connection, stamp, old, recent) decides whether it is kept (it
  //     may change the stamp); one it refuses or that raises is freed and counted.
  //  4. Then from the head further connections are freed until shed are gone.
  // freeConnection(connection) frees one and gives its slot back.
  template <class Examine, class Free>
  void Validate(int32_t minPoolSize, Examine&& examine, Free&& freeConnection) {
    const uint32_t recent = stamp_history_[0];
    const uint32_t old = stamp_history_[kStampHistorySize - 1];
    std::copy_backward(stamp_history_, stamp_history_ + kStampHistorySize - 1, stamp_history_ + kStampHistorySize);
    stamp_history_[0] = StampCounter();

    const int64_t shed = (static_cast<int64_t>(surplus_) + 6) / 8;
    const int32_t idleAtStart = IdleCount();
    surplus_ = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(idleAtStart) - minPoolSize - shed,
                                                        std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));

    int64_t removed = 0;
    TConnection* connection = nullptr;
    uint32_t stamp = 0;
    for (int32_t i = 0; i < idleAtStart; ++i) {
      if (!Dequeue(connection, stamp, TSlot::Take)) break;
      bool keep = false;
      try {
        keep = examine(connection, stamp, old, recent);
      } catch (...) {
        keep = false;  // a connection that cannot be examined is not kept
      }
      if (keep && Enqueue(connection, stamp)) continue;
      freeConnection(connection);
      ++removed;
    }
    for (; removed < shed; ++removed) {
      if (!Dequeue(connection, stamp, TSlot::Take)) break;
      freeConnection(connection);
    }
  }

 private:
  std::vector<TConnection*> items_;
  std::vector<uint32_t> stamps_;
  int32_t idle_count_ = 0;
  uint32_t head_ = 0;
  uint32_t tail_ = 0;
  int32_t taken_count_ = 0;
  uint32_t stamp_counter_ = 0;
  // The pass alone.
  uint32_t stamp_history_[kStampHistorySize] = {};
  int32_t surplus_ = 0;
  std::unique_ptr<TEvent> slot_event_;
  TCriticalSection queue_lock_;
  TCriticalSection count_lock_;
  TCriticalSection stamp_lock_;
  bool unlimited_ = false;
  bool detached_ = false;             // QueueLock and CountLock
  bool free_with_last_slot_ = false;  // CountLock
};

}  // namespace kestro
