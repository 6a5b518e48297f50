// The abstract database event alerter.
//
// An alerter registers interest in named database events on a connection and reports
// them when the server signals them. It keeps its connection and transaction (not owned),
// the names of the events to listen for, an active flag and an event handler. A driver's
// Start registers the names and sets the flag, its Stop clears it; when an event arrives
// the driver calls the handler with the event's name and count. Properties are set before
// starting.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Classes.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TCRConnection;
class TCRTransaction;
class TCRAlerter;

// The event handler: the event's name and how often it was signalled.
using TCRAlerterEventCallback = TMethod<void(const AnsiString& EventName, int32_t EventCount)>;

// The class record of the alerter classes: the virtual constructor.
class TCRAlerterClass : public TClass {
 public:
  using TClass::TClass;
  // A new alerter of this class (EAssertionFailed when the class cannot be created
  // without arguments, as the abstract base cannot).
  std::unique_ptr<TCRAlerter> Create() const;
};

class TCRAlerter : public TObject {
  KESTRO_CLASS_META(TCRAlerter, TObject, TCRAlerterClass)
 public:
  // No connection or transaction, no event names, not active, no handler.
  TCRAlerter() = default;
  ~TCRAlerter() override = default;
  TCRAlerter(const TCRAlerter&) = delete;
  TCRAlerter& operator=(const TCRAlerter&) = delete;

  // Store the reference.
  virtual void SetConnection(TCRConnection* value) { connection_ = value; }
  virtual void SetTransaction(TCRTransaction* value) { transaction_ = value; }

  // Id 5 is accepted and ignored (True); any other id raises
  // "Internal error in TCRAlerter.SetProp.\r\nInvalid Prop: <id>".
  virtual bool SetProp(int32_t prop, const Variant& value);
  // Handles no id: "The TCRAlerter.GetProp function must be overriden".
  virtual bool GetProp(int32_t prop, Variant& value);

  // Posts the event Name (a driver may ignore Text).
  virtual void SendEvent(std::string_view name, std::string_view text) = 0;
  // Registers the event names and starts listening.
  virtual void Start() = 0;
  // Stops listening.
  virtual void Stop() = 0;
  // The active flag.
  virtual bool GetActive() const { return active_; }

  TCRConnection* GetConnection() const { return connection_; }
  TCRTransaction* GetTransaction() const { return transaction_; }
  TStringList& EventNames() { return event_names_; }
  const TStringList& EventNames() const { return event_names_; }
  const TCRAlerterEventCallback& OnEvent() const { return on_event_; }
  void SetOnEvent(const TCRAlerterEventCallback& value) { on_event_ = value; }

 protected:
  // Set by a driver's Start, cleared by its Stop.
  void SetActive(bool value) { active_ = value; }

 private:
  TCRConnection* connection_ = nullptr;
  TCRTransaction* transaction_ = nullptr;
  TStringList event_names_;
  bool active_ = false;
  TCRAlerterEventCallback on_event_;
};

using TCRAlerterClassRef = const TCRAlerterClass*;

}  // namespace kestro
