// The messages of a SignalR hub connection.
//
// One class per hub message type, the two handshake messages and the two binding-failure
// messages the hub protocol produces when received values cannot be converted. Messages
// are plain data holders; what each one owns:
//   - Headers is freed with the message;
//   - Arguments and StreamIds are the caller's values, moved in; with OwnsArgumentObjects
//     the object of every argument of kind varByRef (0x4000) is freed with the message;
//   - Result (completion) and Item (stream item) are freed with the message when they
//     hold an object (kind 0x4000);
//   - BindingError is freed with the message.
// TScPingMessage::Instance is the one shared ping message; callers never free it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CRTypes.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Methods.h"
#include "platform/Persistent.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

using TVariantArray = std::vector<Variant>;

// The refusal of a completion that carries both an error and a result.
inline constexpr const char* kErrorOrResultText =
    "Expected either \"Error\" or \"Result\" to be provided, but not both";

// The expected type of one value: the variant kind it must become and, for kind
// varByRef (an object), the class to create and fill.
struct TExtTypeInfo {
  TVarType VarType = varEmpty;
  const TClass* ObjClass = nullptr;
};
using TExtTypeInfoArray = std::vector<TExtTypeInfo>;

// Frees the object of a variant of kind varByRef (0x4000) and empties it; other values
// are left as they are.
void FreeVariantObject(Variant& value);

class TScHubMessage : public TObject {
  KESTRO_CLASS(TScHubMessage, TObject)
 public:
  TScHubMessage() = default;
  TScHubMessage(const TScHubMessage&) = delete;
  TScHubMessage& operator=(const TScHubMessage&) = delete;
};

class TScHubInvocationMessage : public TScHubMessage {
  KESTRO_CLASS(TScHubInvocationMessage, TScHubMessage)
 public:
  explicit TScHubInvocationMessage(AnsiString invocationId);
  ~TScHubInvocationMessage() override;

  // Nil removes the headers; otherwise they become a copy of every pair of list (which
  // stays the caller's).
  void SetHeaders(const TStrValueStringList* list);
  TStrValueStringList* Headers() const { return headers_.get(); }
  const AnsiString& InvocationId() const { return invocation_id_; }

 private:
  std::unique_ptr<TStrValueStringList> headers_;
  AnsiString invocation_id_;
};

class TScHubMethodInvocationMessage : public TScHubInvocationMessage {
  KESTRO_CLASS(TScHubMethodInvocationMessage, TScHubInvocationMessage)
 public:
  // ArgumentException "Target" for an empty target.
  TScHubMethodInvocationMessage(AnsiString invocationId, AnsiString target, TVariantArray arguments,
                                bool argumentsAsArray, bool ownsArgumentObjects,
                                std::vector<AnsiString> streamIds);
  TScHubMethodInvocationMessage(AnsiString target, TVariantArray arguments, bool argumentsAsArray,
                                bool ownsArgumentObjects);
  ~TScHubMethodInvocationMessage() override;

  const AnsiString& Target() const { return target_; }
  const std::vector<AnsiString>& StreamIds() const { return stream_ids_; }
  const TVariantArray& Arguments() const { return arguments_; }
  bool ArgumentsAsArray() const { return arguments_as_array_; }
  bool OwnsArgumentObjects() const { return owns_argument_objects_; }

  // The arguments in order, "<null>" for an empty or null value, else the value's text;
  // ", " before an item whenever the text so far is not empty.
  AnsiString ArgumentsToString() const;
  // The stream ids joined the same way.
  AnsiString StreamIdsToString() const;

 protected:
  // Kind: "InvocationMessage" or "StreamInvocation".
  AnsiString Describe(std::string_view kind) const;

 private:
  AnsiString target_;
  std::vector<AnsiString> stream_ids_;
  TVariantArray arguments_;
  bool arguments_as_array_ = false;
  bool owns_argument_objects_ = false;
};

class TScInvocationMessage : public TScHubMethodInvocationMessage {
  KESTRO_CLASS(TScInvocationMessage, TScHubMethodInvocationMessage)
 public:
  using TScHubMethodInvocationMessage::TScHubMethodInvocationMessage;
  // InvocationMessage { InvocationId: "..", Target: "..", Arguments: [ .. ], StreamIds: [ .. ] }
  AnsiString ToString() const { return Describe("InvocationMessage"); }
};

class TScStreamInvocationMessage : public TScHubMethodInvocationMessage {
  KESTRO_CLASS(TScStreamInvocationMessage, TScHubMethodInvocationMessage)
 public:
  TScStreamInvocationMessage(AnsiString invocationId, AnsiString target, TVariantArray arguments,
                             bool ownsArgumentObjects, std::vector<AnsiString> streamIds);
  AnsiString ToString() const { return Describe("StreamInvocation"); }
};

class TScCancelInvocationMessage : public TScHubInvocationMessage {
  KESTRO_CLASS(TScCancelInvocationMessage, TScHubInvocationMessage)
 public:
  using TScHubInvocationMessage::TScHubInvocationMessage;
};

class TScCompletionMessage : public TScHubInvocationMessage {
  KESTRO_CLASS(TScCompletionMessage, TScHubInvocationMessage)
 public:
  // ArgumentException "Expected either "Error" or "Result" to be provided, but not both"
  // for a non-empty error with hasResult.
  TScCompletionMessage(AnsiString invocationId, AnsiString error, const Variant& result, bool hasResult);
  ~TScCompletionMessage() override;

  static std::unique_ptr<TScCompletionMessage> WithError(AnsiString invocationId, AnsiString error);
  // The message owns an object result.
  static std::unique_ptr<TScCompletionMessage> WithResult(AnsiString invocationId, const Variant& result);
  static std::unique_ptr<TScCompletionMessage> Empty(AnsiString invocationId);

  const AnsiString& Error() const { return error_; }
  bool HasResult() const { return has_result_; }
  const Variant& Result() const { return result_; }

  // Completion { InvocationId: "..", Error: ".." or <null>[, Result: ..] }
  AnsiString ToString() const;

 private:
  AnsiString error_;
  bool has_result_ = false;
  Variant result_;
};

class TScInvocationBindingFailureMessage : public TScHubInvocationMessage {
  KESTRO_CLASS(TScInvocationBindingFailureMessage, TScHubInvocationMessage)
 public:
  TScInvocationBindingFailureMessage(AnsiString invocationId, AnsiString target,
                                     std::unique_ptr<Exception> bindingError);
  const Exception* BindingError() const { return binding_error_.get(); }
  const AnsiString& Target() const { return target_; }

 private:
  std::unique_ptr<Exception> binding_error_;
  AnsiString target_;
};

class TScStreamItemMessage : public TScHubInvocationMessage {
  KESTRO_CLASS(TScStreamItemMessage, TScHubInvocationMessage)
 public:
  TScStreamItemMessage(AnsiString invocationId, const Variant& item);
  ~TScStreamItemMessage() override;

  const Variant& Item() const { return item_; }
  // StreamItem { InvocationId: "..", Item: .. }
  AnsiString ToString() const;

 private:
  Variant item_;
};

class TScHandshakeRequestMessage : public TScHubMessage {
  KESTRO_CLASS(TScHandshakeRequestMessage, TScHubMessage)
 public:
  TScHandshakeRequestMessage(AnsiString protocol, int32_t version)
      : protocol_(std::move(protocol)), version_(version) {}
  const AnsiString& Protocol() const { return protocol_; }
  int32_t Version() const { return version_; }

 private:
  AnsiString protocol_;
  int32_t version_;
};

class TScHandshakeResponseMessage : public TScHubMessage {
  KESTRO_CLASS(TScHandshakeResponseMessage, TScHubMessage)
 public:
  TScHandshakeResponseMessage(int32_t minorVersion, AnsiString error)
      : error_(std::move(error)), minor_version_(minorVersion) {}
  const AnsiString& Error() const { return error_; }
  int32_t MinorVersion() const { return minor_version_; }

 private:
  AnsiString error_;
  int32_t minor_version_;
};

class TScCloseMessage : public TScHubMessage {
  KESTRO_CLASS(TScCloseMessage, TScHubMessage)
 public:
  explicit TScCloseMessage(AnsiString error) : error_(std::move(error)) {}
  const AnsiString& Error() const { return error_; }

 private:
  AnsiString error_;
};

class TScPingMessage : public TScHubMessage {
  KESTRO_CLASS(TScPingMessage, TScHubMessage)
 public:
  TScPingMessage() = default;
  // The shared ping message of the process, made at the first call; never freed by callers.
  static TScPingMessage* Instance();
};

class TScStreamBindingFailureMessage : public TScHubMessage {
  KESTRO_CLASS(TScStreamBindingFailureMessage, TScHubMessage)
 public:
  TScStreamBindingFailureMessage(AnsiString invocationId, std::unique_ptr<Exception> bindingError)
      : binding_error_(std::move(bindingError)), invocation_id_(std::move(invocationId)) {}
  const Exception* BindingError() const { return binding_error_.get(); }
  const AnsiString& InvocationId() const { return invocation_id_; }

 private:
  std::unique_ptr<Exception> binding_error_;
  AnsiString invocation_id_;
};

// Three callbacks of one invocation. Firing one calls it (when assigned) with the caller
// and the data; whatever it raises is swallowed.
class TScInvocationCaller : public TPersistent {
  KESTRO_CLASS(TScInvocationCaller, TPersistent)
 public:
  using TEvent = TMethod<void(TObject* sender, void* data)>;

  TEvent FirstEvent;
  TEvent SecondEvent;
  TEvent ThirdEvent;

  virtual void FireFirstEvent(void* data) { Fire(FirstEvent, data); }
  virtual void FireSecondEvent(void* data) { Fire(SecondEvent, data); }
  virtual void FireThirdEvent(void* data) { Fire(ThirdEvent, data); }

  // Into another TScInvocationCaller: the three events; anything else: the assign error.
  void AssignTo(TPersistent* dest) const override;

 private:
  void Fire(const TEvent& event, void* data);
};

}  // namespace kestro
