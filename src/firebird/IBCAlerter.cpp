// The Firebird event alerter and its threads.
#include "firebird/IBCAlerter.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "dataaccess/CRAccessParams.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCError.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

constexpr size_t AlerterThreadStackSize = 4 * 1024 * 1024;

// Only one queue, count or cancel call at a time in the process, across every alerter
// thread (the reports run inside it too).
TCriticalSection* QueueLock = nullptr;
// Guards the result buffers between the client library's callback and Cancel, and the
// set of live threads the callback may reach.
TCriticalSection* ResultLock = nullptr;
// The threads whose events may still call back. The client library may deliver a late
// callback for a block that was being cancelled; the callback looks its thread up here
// (under ResultLock) and ignores a thread that is gone.
std::set<const TGDSAlerterThread*>* LiveThreads = nullptr;

void InitIBCAlerter() {
  QueueLock = new TCriticalSection();
  ResultLock = new TCriticalSection();
  LiveThreads = new std::set<const TGDSAlerterThread*>();
}

void FinalizeIBCAlerter() {
  delete LiveThreads;
  LiveThreads = nullptr;
  delete ResultLock;
  ResultLock = nullptr;
  delete QueueLock;
  QueueLock = nullptr;
}

}  // namespace

// =====================================================================================
// TGDSAlerterThread
// =====================================================================================

TGDSAlerterThread::TGDSAlerterThread(TGDSAlerter* alerter, int32_t group, std::vector<AnsiString> names)
    : TThread(true, AlerterThreadStackSize),
      alerter_(alerter),
      connection_(dynamic_cast<TGDSConnection*>(alerter->GetConnection())),
      gds_(connection_ != nullptr ? connection_->GetGDS() : nullptr),
      group_(group),
      names_(std::move(names)) {
  TLock lock(ResultLock);
  LiveThreads->insert(this);
}

TGDSAlerterThread::~TGDSAlerterThread() {
  // Execute uses the members: it must have ended before they go.
  if (Started()) TerminateAndWait();
  Cancel();
  TLock lock(ResultLock);
  LiveThreads->erase(this);
}

void TGDSAlerterThread::EventCallback(void* arg, ISC_USHORT length, const ISC_UCHAR* updated) {
  auto* thread = static_cast<TGDSAlerterThread*>(arg);
  if (thread == nullptr || updated == nullptr || ResultLock == nullptr) return;
  TLock lock(ResultLock);
  if (LiveThreads == nullptr || LiveThreads->count(thread) == 0) return;
  if (thread->result_buffer_ != nullptr) {
    // The library hands the whole updated block; never more than the buffer holds.
    const size_t bytes = std::min<size_t>(length, static_cast<size_t>(std::max(thread->event_buffer_length_, 0)));
    std::memcpy(thread->result_buffer_, updated, bytes);
  }
  thread->Wake();
}

void TGDSAlerterThread::Register() {
  TLock lock(QueueLock);
  event_buffer_ = nullptr;
  result_buffer_ = nullptr;
  event_buffer_length_ = 0;
  skip_next_ = true;
  listening_.store(false, std::memory_order_release);
  // isc_event_block takes the names as variable arguments; the places beyond the group's
  // names get empty texts (the library reads only NameCount of them).
  const char* n[EventNamesPerThread];
  for (int32_t i = 0; i < EventNamesPerThread; ++i)
    n[i] = i < NameCount() ? names_[static_cast<size_t>(i)].c_str() : "";
  ISC_UCHAR* eventBuffer = nullptr;
  ISC_UCHAR* resultBuffer = nullptr;
  const ISC_LONG length = gds_->Call([&] {
    // NameCount is at most EventNamesPerThread.
    return gds_->isc_event_block(&eventBuffer, &resultBuffer, static_cast<ISC_USHORT>(NameCount()), n[0], n[1], n[2],
                                 n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14]);
  });
  TLock resultLock(ResultLock);
  event_buffer_ = eventBuffer;
  result_buffer_ = resultBuffer;
  event_buffer_length_ = length;
}

void TGDSAlerterThread::Queue() {
  TLock lock(QueueLock);
  if (event_buffer_ == nullptr) return;
  // At most EventNamesPerThread names of at most MaxEventNameLength bytes (the alerter checks
  // them): the event block is about a kilobyte, far below 32767.
  const ISC_STATUS queued = gds_->Call([&] {
    return gds_->isc_que_events(status_, connection_->DatabaseHandlePtr(), &event_id_,
                                static_cast<short>(event_buffer_length_), event_buffer_, &EventCallback, this);
  });
  if (queued != 0) {
    // The error is built from this thread's own status vector; the connection's error
    // processing (its last SQLCODE, the library's connection-lost flag, the owner's error
    // handler) belongs to the owner's thread and is not run from here.
    int32_t number = 0;
    AnsiString msg, sqlMsg, state;
    const int32_t sqlCode = gds_->Call([&] { return gds_->isc_sqlcode(status_); });
    gds_->GetErrorInfo(sqlCode, connection_->UseUnicode(), status_, number, msg, sqlMsg, state);
    throw EIBCError(sqlCode, number, msg, sqlMsg, state);
  }
}

void TGDSAlerterThread::Process() {
  TLock lock(QueueLock);
  if (event_buffer_ == nullptr) return;
  ISC_ULONG counts[EventNamesPerThread] = {};
  {
    TLock resultLock(ResultLock);
    gds_->Call([&] {
      // Small by construction, as in Queue.
      gds_->isc_event_counts(counts, static_cast<short>(event_buffer_length_), event_buffer_, result_buffer_);
    });
  }
  if (skip_next_) {
    skip_next_ = false;
    listening_.store(true, std::memory_order_release);
    return;
  }
  for (int32_t i = 0; i < NameCount(); ++i) {
    if (counts[i] > 0) alerter_->Notify(names_[static_cast<size_t>(i)], static_cast<int32_t>(counts[i]));
  }
}

void TGDSAlerterThread::Cancel() {
  TLock lock(QueueLock);
  if (event_buffer_ == nullptr) return;
  ISC_STATUS status[ISC_STATUS_LENGTH] = {};
  // The status is ignored.
  gds_->Call([&] { return gds_->isc_cancel_events(status, connection_->DatabaseHandlePtr(), &event_id_); });
  TLock resultLock(ResultLock);
  gds_->Call([&] {
    gds_->isc_free(reinterpret_cast<ISC_SCHAR*>(event_buffer_));
    gds_->isc_free(reinterpret_cast<ISC_SCHAR*>(result_buffer_));
  });
  event_buffer_ = nullptr;
  result_buffer_ = nullptr;
  event_buffer_length_ = 0;
}

void TGDSAlerterThread::Execute() {
  if (connection_ == nullptr || gds_ == nullptr) return;
  try {
    if (Terminated()) return;
    Register();
    Queue();
    while (!Terminated()) {
      wakeup_.WaitFor(INFINITE);
      if (Terminated()) break;
      Process();
      if (Terminated()) break;
      Queue();
    }
  } catch (...) {
    // A failure (a lost connection, a handler's exception) ends the thread quietly.
  }
}

// =====================================================================================
// TGDSAlerter
// =====================================================================================

TGDSAlerter::TGDSAlerter() = default;

TGDSAlerter::~TGDSAlerter() {
  try {
    Stop();
  } catch (...) {
    // The threads are gone in every case; nothing may leave a destructor.
  }
  threads_.clear();
}

TGDSConnection* TGDSAlerter::GDSConnection() const { return dynamic_cast<TGDSConnection*>(GetConnection()); }

void TGDSAlerter::Notify(const AnsiString& name, int32_t count) {
  if (OnEvent()) OnEvent()(name, count);
  if (count_handler_) count_handler_(name, count);
}

bool TGDSAlerter::Listening() const {
  if (!GetActive()) return false;
  for (const auto& thread : threads_)
    if (!thread->Listening()) return false;
  return true;
}

void TGDSAlerter::Start() {
  if (GetActive()) return;
  TStringList& names = EventNames();
  if (names.Count() == 0) throw Exception(SEventNamesNotDefined);
  TGDSConnection* connection = GDSConnection();
  if (connection == nullptr) throw Exception(SCmdConnectionNotDefined);
  if (!connection->GetConnected()) throw Exception(SConnectionClosed);
  for (int i = names.Count() - 1; i >= 0; --i) {
    const AnsiString name = Trim(names.Strings(i));
    if (name.empty()) {
      names.Delete(i);
      continue;
    }
    if (static_cast<int32_t>(name.size()) > MaxEventNameLength)
      throw Exception(Format(SEventNameTooLong, {MaxEventNameLength}));
    for (int j = 0; j < i; ++j) {
      if (AnsiSameText(names.Strings(j), name)) {
        names.Delete(i);
        break;
      }
    }
  }

  // Every thread gets its own copy of its names: the list may change after Start.
  std::vector<std::unique_ptr<TGDSAlerterThread>> started;
  const int32_t count = names.Count();
  for (int32_t group = 0; group * EventNamesPerThread < count; ++group) {
    std::vector<AnsiString> groupNames;
    for (int32_t i = group * EventNamesPerThread; i < std::min(count, (group + 1) * EventNamesPerThread); ++i)
      groupNames.push_back(names.Strings(i));
    started.push_back(std::make_unique<TGDSAlerterThread>(this, group, std::move(groupNames)));
  }
  SetActive(true);
  for (auto& thread : started) {
    thread->Start();
    threads_.push_back(std::move(thread));
  }
}

void TGDSAlerter::Stop() {
  if (!GetActive()) return;
  SetActive(false);
  for (auto& thread : threads_) {
    thread->Terminate();
    thread->Cancel();
    thread->Wake();
    thread->WaitFor();
    thread.reset();
  }
  threads_.clear();
}

void TGDSAlerter::SendEvent(std::string_view name, std::string_view) {
  TGDSConnection* connection = GDSConnection();
  if (connection == nullptr || !connection->IsFirebirdServer() || connection->GetServerMajorVersion() < 2)
    throw Exception(SSendEventNotSupported);
  auto command = std::make_unique<TGDSCommand>();
  command->SetConnection(connection);
  command->SetTransaction(GetTransaction());
  command->SetSQL(SPostEventSQL);
  TParamDesc* param = command->Params().Items(0);
  param->SetParamType(pdInput);
  if (connection->UseUnicode()) {
    param->SetDataType(dtWideString);
    param->SetSize(static_cast<int32_t>(Utf8ToUtf16(name).size()));
  } else {
    param->SetDataType(dtString);
    param->SetSize(static_cast<int32_t>(name.size()));
  }
  param->SetValue(Variant(AnsiString(name)));
  command->Execute();
}

KESTRO_UNIT("IBCAlerter", uoIBCAlerter, InitIBCAlerter, FinalizeIBCAlerter);

}  // namespace kestro
