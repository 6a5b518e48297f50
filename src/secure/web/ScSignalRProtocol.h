// The transport-independent half of a SignalR client: transfer formats, the text record
// framing (every JSON record ends with the byte 0x1E), the handshake that opens a hub
// connection, and the token helpers the JSON readers of the hub share.
//
// The hub connection, its negotiation and its transport are the caller's: it writes the
// handshake request into its output pipe, feeds received bytes to
// TScHandshakeProtocol::TryParseResponseMessage until a response is complete, and then
// hands later records to the hub protocol (TScJsonHubProtocol). Every operation of the
// framing and the handshake is static.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Interfaces.h"
#include "platform/Streams.h"
#include "platform/Types.h"
#include "secure/tls/ScPipe.h"
#include "secure/web/CRJson.h"
#include "secure/web/ScJsonSerializator.h"
#include "secure/web/ScSignalRMessages.h"

namespace kestro {

enum TScTransferFormat : uint8_t { tfBinary = 0, tfText = 1 };

// Raised by hub connections; registered so that it can be cloned onto another thread.
KESTRO_EXCEPTION(HubException, Exception);

// The separator that ends every text record.
constexpr uint8_t kRecordSeparator = 0x1E;

class TScTransferFormatHelper {
 public:
  // "Binary" or "Text"; any other value is an internal error.
  static AnsiString ToString(TScTransferFormat format);
};

class TScTextMessageParser {
 public:
  // False (payload nil, buffer unchanged) when buffer holds no 0x1E. Otherwise payload is
  // the bytes before the first 0x1E and buffer is replaced by the bytes after it.
  static bool TryParseMessage(std::unique_ptr<TScReadOnlySequence>& buffer,
                              std::unique_ptr<TScReadOnlySequence>& payload);
};

class TScTextMessageFormatter {
 public:
  static void WriteRecordSeparator(TScPipeWriter* writer);
  static void WriteRecordSeparator(TStream* stream);
};

// Token helpers over a JSON text reader. Failures are InvalidDataException.
class TJsonUtils {
 public:
  // Reads the next token; "Unexpected end when reading JSON" at the end of the input.
  static bool CheckRead(TJSONTextReader* reader);
  // The tag's name, such as "jtString".
  static AnsiString GetTokenString(TCRJSONTag tag);
  // "Expected '<name>' to be of type jtNumber" unless the next token is a number; the
  // conversion error of a number that is no 32-bit integer passes through.
  static int32_t ReadAsInt32(TJSONTextReader* reader, std::string_view propertyName);
  // "Expected '<name>' to be of type jtString" unless the next token is a string; the
  // value has its escapes decoded.
  static void ReadAsString(TJSONTextReader* reader, AnsiString& value, std::string_view propertyName);
};

// The handshake: {"protocol":"json","version":1} from the client, {"minorVersion":0} (with
// an "error" member first when the server refuses) from the server, each one record.
class TScHandshakeProtocol {
 public:
  static void WriteRequestMessage(const TScHandshakeRequestMessage& request, TScPipeWriter* output);
  static void WriteResponseMessage(const TScHandshakeResponseMessage& response, TScPipeWriter* output);
  // False (response nil) while no complete record is buffered. Otherwise one record is
  // consumed, also when reading it fails.
  static bool TryParseResponseMessage(std::unique_ptr<TScReadOnlySequence>& buffer,
                                      std::unique_ptr<TScHandshakeResponseMessage>& response);
  static bool TryParseRequestMessage(std::unique_ptr<TScReadOnlySequence>& buffer,
                                     std::unique_ptr<TScHandshakeRequestMessage>& request);
  // The payload's bytes as UTF-8 text.
  static AnsiString GetPayloadText(const TScReadOnlySequence& payload);
};

// --- The JSON hub protocol ---------------------------------------------------------------------

// Supplied by the hub connection: the types the values of a message must be bound to.
class IScInvocationBinder : public virtual IInterface {
 public:
  // True when target names a known method; types lists its parameters in order; asArray
  // tells that the method takes all its arguments as one array of elements of types[0].
  virtual bool GetParameterTypes(const AnsiString& target, TExtTypeInfoArray& types, bool& asArray) = 0;
  virtual TExtTypeInfo GetReturnType(const AnsiString& invocationId) = 0;
  virtual TExtTypeInfo GetStreamItemType(const AnsiString& invocationId) = 0;
};

class TScHubProtocol : public TObject {
  KESTRO_CLASS(TScHubProtocol, TObject)
 public:
  TScHubProtocol(const TScHubProtocol&) = delete;
  TScHubProtocol& operator=(const TScHubProtocol&) = delete;

  const AnsiString& Name() const { return name_; }
  int32_t Version() const { return version_; }
  TScTransferFormat TransferFormat() const { return transfer_format_; }

  // Cuts one record from buffer: false (message nil) when there is none yet. Otherwise
  // true with the message it holds (the caller owns it), or false for a record of a
  // message type this protocol does not know; either way the record is consumed, also
  // when reading it fails. The binder is held for the call.
  virtual bool TryParseMessage(std::unique_ptr<TScReadOnlySequence>& buffer, IScInvocationBinder* binder,
                               std::unique_ptr<TScHubMessage>& message) = 0;
  // The message's record, separator included.
  virtual void WriteMessage(const TScHubMessage* message, TStream* stream) = 0;
  virtual TBytes GetMessageBytes(const TScHubMessage* message) = 0;
  virtual bool IsVersionSupported(int32_t version) const = 0;

 protected:
  TScHubProtocol(AnsiString name, int32_t version, TScTransferFormat format)
      : name_(std::move(name)), version_(version), transfer_format_(format) {}

 private:
  AnsiString name_;
  int32_t version_;
  TScTransferFormat transfer_format_;
};

// The "json" hub protocol, version 1, over text records. Values are written by an object
// serializer and bound to the binder's types by an object deserializer. One thread at a
// time: the serializer keeps the writer of the current call.
class TScJsonHubProtocol : public TScHubProtocol {
  KESTRO_CLASS(TScJsonHubProtocol, TScHubProtocol)
 public:
  TScJsonHubProtocol();
  ~TScJsonHubProtocol() override;

  bool TryParseMessage(std::unique_ptr<TScReadOnlySequence>& buffer, IScInvocationBinder* binder,
                       std::unique_ptr<TScHubMessage>& message) override;
  // InvalidOperationException "Unsupported message type: <class>" for a message that has
  // no JSON form (the handshake messages, the binding failures).
  void WriteMessage(const TScHubMessage* message, TStream* stream) override;
  TBytes GetMessageBytes(const TScHubMessage* message) override;
  bool IsVersionSupported(int32_t version) const override { return version == Version(); }

  TObjectSerializer* Serializer() const { return serializer_.get(); }
  TJSONToObjectDeserializer* Deserializer() const { return deserializer_.get(); }

 private:
  // The message of one record (nil for an unknown type). Failures of the JSON text are
  // InvalidDataException "Error reading JSON: " CR LF and the reader's text.
  std::unique_ptr<TScHubMessage> ParseMessage(TStream* stream, IScInvocationBinder* binder);
  std::unique_ptr<TScHubMessage> ParseRecord(TStream* stream, IScInvocationBinder* binder);
  TVariantArray BindArguments(const TCRJSONArray& arguments, const TExtTypeInfoArray& types, bool asArray);
  TVariantArray ConvertArguments(const TCRJSONArray& arguments, const TExtTypeInfoArray& types, bool sameType);

  std::unique_ptr<TObjectSerializer> serializer_;
  std::unique_ptr<TJSONToObjectDeserializer> deserializer_;
};

}  // namespace kestro
