/*
 * Builds, frees and prints the messages of a SignalR hub connection. A message keeps the values
 * given to its constructor, and its destructor passes the variants it owns to FreeVariantObject,
 * so an object changes hands when construction succeeds and stays with the caller when the
 * constructor throws. The text forms show an empty or null value as "<null>" and do not escape
 * quotes inside a value. The shared ping message is the only global state: it is made on demand
 * under a lock that exists between the unit's start-up and shut-down, so Instance needs the unit
 * to be running.
 */
#include "secure/web/ScSignalRMessages.h"

#include <atomic>

#include "core/CLRClasses.h"
#include "platform/Threads.h"
#include "platform/Units.h"

namespace kestro {

namespace {


// An unset variant and an explicit null count as the same here, so both print as "<null>" and
// neither reaches VarToStr.
bool IsNullOrEmpty(const Variant& v) { return v.IsEmpty() || v.IsNull(); }

// ", " before an item whenever the text built so far is not empty.
void AppendItem(AnsiString& text, std::string_view item) {
  // The test looks at the text, not at the item count: "a" then "" gives "a, ", while "" then "a"
  // gives just "a".
  if (!text.empty()) text += ", ";
  text += item;
}

// The ping message's lock, from the unit's start-up to its shut-down.
TCriticalSection* g_ping_lock = nullptr;
// Null until the first call of Instance. It is atomic because Instance reads it without taking the
// lock.
std::atomic<TScPingMessage*> g_ping{nullptr};

void InitSignalRMessages() { g_ping_lock = new TCriticalSection(); }

void FinishSignalRMessages() {
  // The exchange clears the pointer as it takes it, so a later Instance call finds null and raises
  // instead of returning a freed message. Deleting null is harmless when no ping was ever
  // requested.
  delete g_ping.exchange(nullptr, std::memory_order_acq_rel);
  delete g_ping_lock;
  g_ping_lock = nullptr;
}

}  // namespace

KESTRO_UNIT("ScSignalRMessages", uoScSignalRMessages, InitSignalRMessages, FinishSignalRMessages);

// Emptying the variant after the delete makes a second call on the same variant do nothing. Other
// variants that hold the same pointer are not changed, so only one owner may call this for a given
// object.
void FreeVariantObject(Variant& value) {
  if (value.VType() != varByRef) return;
  delete static_cast<TObject*>(value.RefPointer());
  value = Variant();
}

// --- TScHubInvocationMessage -------------------------------------------------------------------

TScHubInvocationMessage::TScHubInvocationMessage(AnsiString invocationId)
    : invocation_id_(std::move(invocationId)) {}

TScHubInvocationMessage::~TScHubInvocationMessage() = default;

void TScHubInvocationMessage::SetHeaders(const TStrValueStringList* list) {
  if (list == nullptr) {
    headers_.reset();
    return;
  }
  // An existing list is refilled rather than replaced, so a pointer obtained from Headers()
  // survives a new non-null assignment. Passing null destroys the list, and Headers() then returns
  // null.
  if (!headers_) headers_ = std::make_unique<TStrValueStringList>();
  headers_->Assign(list);
}

// --- TScHubMethodInvocationMessage -------------------------------------------------------------

TScHubMethodInvocationMessage::TScHubMethodInvocationMessage(AnsiString invocationId, AnsiString target,
                                                             TVariantArray arguments, bool argumentsAsArray,
                                                             bool ownsArgumentObjects,
                                                             std::vector<AnsiString> streamIds)
    : TScHubInvocationMessage(std::move(invocationId)),
      target_(std::move(target)),
      stream_ids_(std::move(streamIds)),
      arguments_(std::move(arguments)),
      arguments_as_array_(argumentsAsArray),
      owns_argument_objects_(ownsArgumentObjects) {
  // A refused message frees nothing: its destructor does not run, the objects stay the caller's.
  if (target_.empty()) throw ArgumentException("Target");
}

// For a call without an invocation id or stream ids. It delegates to the full constructor, so the
// check for an empty target applies here too.
TScHubMethodInvocationMessage::TScHubMethodInvocationMessage(AnsiString target, TVariantArray arguments,
                                                             bool argumentsAsArray, bool ownsArgumentObjects)
    : TScHubMethodInvocationMessage(AnsiString(), std::move(target), std::move(arguments), argumentsAsArray,
                                    ownsArgumentObjects, {}) {}

TScHubMethodInvocationMessage::~TScHubMethodInvocationMessage() {
  // Without ownership the objects are left alone and must be freed elsewhere. With it, two
  // arguments must not hold the same object, because each argument is freed on its own.
  if (owns_argument_objects_)
    for (Variant& argument : arguments_) FreeVariantObject(argument);
}

AnsiString TScHubMethodInvocationMessage::ArgumentsToString() const {
  AnsiString text;
  for (const Variant& argument : arguments_) AppendItem(text, IsNullOrEmpty(argument) ? "<null>" : VarToStr(argument));
  return text;
}

AnsiString TScHubMethodInvocationMessage::StreamIdsToString() const {
  AnsiString text;
  for (const AnsiString& id : stream_ids_) AppendItem(text, id);
  return text;
}

AnsiString TScHubMethodInvocationMessage::Describe(std::string_view kind) const {
  AnsiString text(kind);
  // With id "1", target "Send", arguments 5 and null and no stream ids, the text is
  // InvocationMessage { InvocationId: "1", Target: "Send", Arguments: [ 5, <null> ], StreamIds: [
  // ] }. An empty list leaves two spaces between its brackets.
  text += " { InvocationId: \"" + InvocationId() + "\", Target: \"" + target_ + "\", Arguments: [ " +
          ArgumentsToString() + " ], StreamIds: [ " + StreamIdsToString() + " ] }";
  return text;
}

// Stream invocations pass false for argumentsAsArray, so their arguments are held as separate
// values.
TScStreamInvocationMessage::TScStreamInvocationMessage(AnsiString invocationId, AnsiString target,
                                                       TVariantArray arguments, bool ownsArgumentObjects,
                                                       std::vector<AnsiString> streamIds)
    : TScHubMethodInvocationMessage(std::move(invocationId), std::move(target), std::move(arguments), false,
                                    ownsArgumentObjects, std::move(streamIds)) {}

// --- TScCompletionMessage ----------------------------------------------------------------------

TScCompletionMessage::TScCompletionMessage(AnsiString invocationId, AnsiString error, const Variant& result,
                                           bool hasResult)
    : TScHubInvocationMessage(std::move(invocationId)), error_(std::move(error)), has_result_(hasResult) {
  // The check comes before the result is stored, and the destructor does not run after a throw, so
  // a refused result object still belongs to the caller.
  if (!error_.empty() && hasResult) throw ArgumentException(kErrorOrResultText);
  result_ = result;
}

// The result is freed whatever has_result_ says, so an object passed with hasResult false is owned
// as well.
TScCompletionMessage::~TScCompletionMessage() { FreeVariantObject(result_); }

std::unique_ptr<TScCompletionMessage> TScCompletionMessage::WithError(AnsiString invocationId, AnsiString error) {
  return std::make_unique<TScCompletionMessage>(std::move(invocationId), std::move(error), Variant(), false);
}

std::unique_ptr<TScCompletionMessage> TScCompletionMessage::WithResult(AnsiString invocationId,
                                                                       const Variant& result) {
  return std::make_unique<TScCompletionMessage>(std::move(invocationId), AnsiString(), result, true);
}

// Reports an invocation that ended without an error and without a value. HasResult() is false,
// which sets it apart from WithResult called with a null value.
std::unique_ptr<TScCompletionMessage> TScCompletionMessage::Empty(AnsiString invocationId) {
  return std::make_unique<TScCompletionMessage>(std::move(invocationId), AnsiString(), Variant(), false);
}

AnsiString TScCompletionMessage::ToString() const {
  AnsiString text = "Completion { InvocationId: \"" + InvocationId() + "\", Error: ";
  text += error_.empty() ? AnsiString("<null>") : "\"" + error_ + "\"";
  // The flag decides whether the part appears, not the value: a null result prints ", Result:
  // <null>", while a completion without a result prints nothing here.
  if (has_result_) text += ", Result: " + (IsNullOrEmpty(result_) ? AnsiString("<null>") : VarToStr(result_));
  text += " }";
  return text;
}

// --- Other messages ----------------------------------------------------------------------------

TScInvocationBindingFailureMessage::TScInvocationBindingFailureMessage(AnsiString invocationId,
                                                                       AnsiString target,
                                                                       std::unique_ptr<Exception> bindingError)
    : TScHubInvocationMessage(std::move(invocationId)),
      binding_error_(std::move(bindingError)),
      target_(std::move(target)) {}

// An object in item belongs to the message from here on, so the caller must not free it too.
TScStreamItemMessage::TScStreamItemMessage(AnsiString invocationId, const Variant& item)
    : TScHubInvocationMessage(std::move(invocationId)), item_(item) {}

TScStreamItemMessage::~TScStreamItemMessage() { FreeVariantObject(item_); }

AnsiString TScStreamItemMessage::ToString() const {
  return "StreamItem { InvocationId: \"" + InvocationId() + "\", Item: " +
         (IsNullOrEmpty(item_) ? AnsiString("<null>") : VarToStr(item_)) + " }";
}

TScPingMessage* TScPingMessage::Instance() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished object. After the first call this path needs no lock.
  TScPingMessage* ping = g_ping.load(std::memory_order_acquire);
  if (ping != nullptr) return ping;
  // The lock is null before start-up and after shut-down, so this test must come before TLock
  // dereferences it.
  if (g_ping_lock == nullptr) throw EInvalidOperation("The SignalR messages unit is not initialized");
  TLock hold(*g_ping_lock);
  // Another thread may have made the message while this one waited, so the pointer is read again.
  // Relaxed order is enough because the lock already orders the two threads.
  ping = g_ping.load(std::memory_order_relaxed);
  if (ping == nullptr) {
    ping = new TScPingMessage();
    g_ping.store(ping, std::memory_order_release);
  }
  return ping;
}

// --- TScInvocationCaller -----------------------------------------------------------------------

void TScInvocationCaller::Fire(const TEvent& event, void* data) {
  // An unassigned event is normal: a caller sets just the callbacks it needs.
  if (!event.Assigned()) return;
  try {
    event(this, data);
  } catch (...) {
    // A failing callback must not break the invocation that fires it.
  }
}

void TScInvocationCaller::AssignTo(TPersistent* dest) const {
  // The cast also accepts classes derived from TScInvocationCaller, but just the three events are
  // copied to them. A null or unrelated destination goes to the base class.
  if (auto* target = dynamic_cast<TScInvocationCaller*>(dest)) {
    target->FirstEvent = FirstEvent;
    target->SecondEvent = SecondEvent;
    target->ThirdEvent = ThirdEvent;
    return;
  }
  TPersistent::AssignTo(dest);
}

}  // namespace kestro
