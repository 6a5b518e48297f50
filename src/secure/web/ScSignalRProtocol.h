// The transport-independent half of a SignalR client: transfer formats, the text record
// framing (every JSON record ends with the byte 0x1E), the handshake that opens a hub
// connection, and the token helpers the JSON readers of the hub share.
//
// The hub connection, its negotiation and its transport are the caller's: it writes the
// handshake request into its output pipe, feeds received bytes to
// TScHandshakeProtocol::TryParseResponseMessage until a response is complete, and then
// hands later records to the hub protocol. Every operation here is static.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Types.h"
#include "secure/tls/ScPipe.h"
#include "secure/web/CRJson.h"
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

}  // namespace kestro
