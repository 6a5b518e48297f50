// The Firebird event alerter: waits for database events (POST_EVENT) and posts them.
//
// Start registers the event names and starts one TGDSAlerterThread for every group of up
// to 15 names (names 1 to 15 go to the first thread, 16 to 30 to the second, ...). Each
// thread builds its event block (isc_event_block), queues it (isc_que_events) and sleeps
// until the client library's callback says that some event of the block was posted; then
// it reads the counts (isc_event_counts), reports every event whose count is above 0 and
// queues the block again. The first callback after a queue of a new block only tells the
// counts so far and is not reported. Stop cancels the events of every thread
// (isc_cancel_events), wakes the threads and waits until each has ended.
//
// Names: Start drops blank entries and entries that repeat an earlier one (the trimmed
// name compared with the earlier entries as written, ignoring case), refuses a name
// longer than 64 bytes, and registers the remaining entries as written, blanks included.
//
// Reports, per arrived event, on the alerter thread that serves its name: the base's
// OnEvent, then CountHandler, each with the name as listed and the count of arrivals since
// the last report. Both run inside the process-wide lock that serialises every queue,
// count and cancel call, so a handler must not call Start, Stop or anything else that
// queues or cancels events; a handler should return quickly.
//
// SendEvent posts an event through an EXECUTE BLOCK in the alerter's transaction (the
// event reaches the listeners when that transaction commits). Firebird 2 or later.
//
// The connection must stay attached (and alive) while the alerter is active: Stop, or the
// alerter's destructor, before the connection is disconnected or freed.
//
// Threads: Start, Stop, SendEvent and the destructor are called from one owner thread. The
// alerter threads use only their own copies of the names, the connection's database handle
// and the client library; a failure inside a thread (for example a lost connection) ends
// that thread without a report and without touching the connection's state.
#pragma once

#include <ibase.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccessAlerter.h"
#include "platform/Methods.h"
#include "platform/Threads.h"
#include "platform/Types.h"

namespace kestro {

class TGDSAlerter;
class TGDS;
class TGDSConnection;

inline constexpr char SEventNamesNotDefined[] = "Event names are not defined";
inline constexpr char SEventNameTooLong[] = "Event name is too long. Maximum event name length is %d";
inline constexpr char SSendEventNotSupported[] = "Sending events is supported starting with Firebird 2";

// The longest event name (bytes) and the names one thread serves.
constexpr int32_t MaxEventNameLength = 64;
constexpr int32_t EventNamesPerThread = 15;

// The statement SendEvent runs.
inline constexpr char SPostEventSQL[] = "EXECUTE BLOCK (Name VARCHAR(1000) = :Name) AS\r\nBEGIN POST_EVENT Name; END";

// The count handler: an event's name and how often it arrived since the last report.
using TGDSAlerterCountEvent = TMethod<void(const AnsiString& EventName, int32_t EventCount)>;

// One group of up to 15 event names, waited for on its own thread.
class TGDSAlerterThread : public TThread {
  KESTRO_CLASS(TGDSAlerterThread, TThread)
 public:
  // Created suspended with a 4 MB stack; names are the group's names in list order
  // (1 to 15 of them).
  TGDSAlerterThread(TGDSAlerter* alerter, int32_t group, std::vector<AnsiString> names);
  // Waits for the thread when it still runs, cancels its events and frees its buffers.
  ~TGDSAlerterThread() override;

  TGDSAlerter* Alerter() const { return alerter_; }
  int32_t Group() const { return group_; }
  int32_t NameCount() const { return static_cast<int32_t>(names_.size()); }
  const std::vector<AnsiString>& Names() const { return names_; }

  // Cancels the queued events and frees the event buffers (nothing when none are there).
  void Cancel();
  // Wakes the thread (also from the client library's callback).
  void Wake() { wakeup_.SetEvent(); }
  // True once the first notification after the registration has come: the server knows
  // the names, and events posted from then on are reported.
  bool Listening() const { return listening_.load(std::memory_order_acquire); }

 protected:
  void Execute() override;
  void TerminatedSet() override { Wake(); }

 private:
  // The client library's event callback (any thread of the library).
  static void EventCallback(void* arg, ISC_USHORT length, const ISC_UCHAR* updated);

  void Register();
  void Queue();
  void Process();

  TGDSAlerter* alerter_;
  TGDSConnection* connection_;
  TGDS* gds_;
  int32_t group_;
  std::vector<AnsiString> names_;
  // The status vector of the event calls.
  ISC_STATUS status_[ISC_STATUS_LENGTH] = {};
  ISC_LONG event_id_ = 0;
  ISC_UCHAR* event_buffer_ = nullptr;
  ISC_UCHAR* result_buffer_ = nullptr;
  int32_t event_buffer_length_ = 0;
  bool skip_next_ = true;
  std::atomic<bool> listening_{false};
  TEvent wakeup_{false, false};
};

class TGDSAlerter : public TCRAlerter {
  KESTRO_CLASS_META(TGDSAlerter, TCRAlerter, TCRAlerterClass)
 public:
  // No threads; no count handler.
  TGDSAlerter();
  // Stop, then the thread list.
  ~TGDSAlerter() override;

  // Posts the event name through the connection, in the alerter's transaction; text is
  // not used. "Sending events is supported starting with Firebird 2" on older servers;
  // server errors pass to the caller.
  void SendEvent(std::string_view name, std::string_view text) override;
  void SendEvent(std::string_view name) { SendEvent(name, {}); }
  // Nothing when active. "Event names are not defined" for an empty list; cleans the
  // names (see the file head), refuses a name longer than 64 bytes ("Event name is too
  // long. Maximum event name length is 64"; the alerter stays inactive) and starts the
  // threads.
  void Start() override;
  // Nothing when not active. Ends every thread (cancel, wake, wait) and frees it.
  void Stop() override;

  const TGDSAlerterCountEvent& CountHandler() const { return count_handler_; }
  void SetCountHandler(const TGDSAlerterCountEvent& value) { count_handler_ = value; }

  // The running threads (for tests and diagnostics).
  int32_t ThreadCount() const { return static_cast<int32_t>(threads_.size()); }
  TGDSAlerterThread* Threads(int32_t index) const { return threads_[static_cast<size_t>(index)].get(); }

  // True when every thread is listening (see TGDSAlerterThread::Listening); false when
  // not active.
  bool Listening() const;

  // The reports of one arrived event: OnEvent, then CountHandler (each when set).
  void Notify(const AnsiString& name, int32_t count);

 private:
  TGDSConnection* GDSConnection() const;

  std::vector<std::unique_ptr<TGDSAlerterThread>> threads_;
  TGDSAlerterCountEvent count_handler_;
};

}  // namespace kestro
