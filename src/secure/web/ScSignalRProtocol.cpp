/*
 * Frames text records, reads and writes the two SignalR handshake messages, and supplies the token
 * checks used to read their JSON. Writing sends one JSON object to the pipe and then the separator
 * byte. Parsing first cuts a record out of the caller's buffer, then walks its members through
 * callbacks that differ for request and response, and builds the message last. A false result
 * means that more bytes are needed, while a malformed record raises an exception after it has left
 * the buffer, so the caller can tell waiting from failure. No state is kept between calls apart
 * from the buffer the caller passes in.
 */
#include "secure/web/ScSignalRProtocol.h"

#include <iterator>

#include "core/CLRClasses.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/Units.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

namespace {

void RegisterHubException() { RegisterExceptionClass<HubException>(); }

}  // namespace

KESTRO_UNIT("ScSignalRProtocol", uoScSignalRProtocol, RegisterHubException, nullptr);

// --- Transfer formats and framing --------------------------------------------------------------

AnsiString TScTransferFormatHelper::ToString(TScTransferFormat format) {
  switch (format) {
    case tfBinary:
      return "Binary";
    case tfText:
      return "Text";
  }
  // Reached when the value is neither enumerator, for instance after a cast from a raw byte. The
  // function has no return after this, so the call must not come back.
  RaiseAssertion("ScSignalRProtocol", __LINE__);
}

// Clears payload first, so false never leaves an old record in it. A null buffer is treated like
// one without a complete record.
bool TScTextMessageParser::TryParseMessage(std::unique_ptr<TScReadOnlySequence>& buffer,
                                           std::unique_ptr<TScReadOnlySequence>& payload) {
  payload.reset();
  if (!buffer) return false;
  std::unique_ptr<TScReadOnlySequence> rest;
  if (buffer->IsSingleSegment()) {
    // In a single segment the offset found is also the offset in the sequence. For the bytes {}
    // 0x1E { the index is 2: the payload is the first two bytes and the rest starts at 3, past the
    // separator.
    const int32_t index = TScMemoryRefHelper::IndexOf(buffer->GetFirst(), kRecordSeparator);
    if (index < 0) return false;
    payload = buffer->Slice(0, index);
    // Widening before the addition keeps the sum from overflowing at the largest 32-bit index.
    rest = buffer->SliceFrom(int64_t{index} + 1);
  } else {
    // With several segments an offset into one of them is not enough, so the search yields a
    // position that names the place in the whole sequence. Moving one byte on from it skips the
    // separator.
    const TScSequencePosition position = buffer->PositionOf(kRecordSeparator);
    if (position.IsEmpty()) return false;
    payload = buffer->SliceToPosition(0, position);
    rest = buffer->SliceFromPosition(buffer->GetPositionFrom(1, position));
  }
  // Both slices are taken before this assignment, because it destroys the old sequence they are
  // cut from.
  buffer = std::move(rest);
  return true;
}

// Stores the byte directly in the writer's memory; Advance(1) then counts it as written, so it has
// to follow the store.
void TScTextMessageFormatter::WriteRecordSeparator(TScPipeWriter* writer) {
  TScMemoryRef memory = writer->GetMemory(0);
  *memory.Begin() = kRecordSeparator;
  writer->Advance(1);
}

void TScTextMessageFormatter::WriteRecordSeparator(TStream* stream) { stream->WriteBuffer(&kRecordSeparator, 1); }

// --- Token helpers -----------------------------------------------------------------------------

bool TJsonUtils::CheckRead(TJSONTextReader* reader) {
  // Either returns true or throws, which lets a read loop use the call as its condition without a
  // separate test for the end of input. Each call consumes a token.
  if (reader->ReadTag() == jtNone) throw InvalidDataException("Unexpected end when reading JSON");
  return true;
}

AnsiString TJsonUtils::GetTokenString(TCRJSONTag tag) {
  static constexpr const char* kNames[] = {
      "jtNone",       "jtObject",    "jtObjectEnd", "jtPair",          "jtArray",    "jtArrayEnd",
      "jtString",     "jtNumber",    "jtBoolean",   "jtNull",          "jtComma",    "jtColon",
      "jtObjectId",   "jtInt32",     "jtInt64",     "jtDateTime",      "jtJavaCode", "jtUndefined",
      "jtJavaScopeCode", "jtRegex",  "jtTimestamp", "jtBinary",        "jtDouble",   "jtBytes",
      "jtMinKey",     "jtMaxKey",    "jtDBPointer", "jtDecimal128"};
  // The names are looked up by tag value, so their order must follow the enum. This check catches
  // a missing or extra name but not two swapped ones.
  static_assert(std::size(kNames) == jtDecimal128 + 1);
  // A value past the last name is shown as its number, so an error message can still be built for
  // an unexpected tag: 28 gives "28".
  if (tag > jtDecimal128) return Format("%d", {static_cast<int32_t>(tag)});
  return kNames[tag];
}

// Consumes the value that follows a member's colon. A quoted number such as "1" is refused,
// because its token is a string.
int32_t TJsonUtils::ReadAsInt32(TJSONTextReader* reader, std::string_view propertyName) {
  if (reader->ReadTag() != jtNumber)
    throw InvalidDataException(Format("Expected '%s' to be of type %s", {propertyName, GetTokenString(jtNumber)}));
  AnsiString text;
  TCRJSONTag numberType = jtInt32;
  reader->ReadNumber(text, numberType);
  // The number type reported by the reader is not used; the digits are converted here, so a value
  // like 1.5 passes the token check and fails in the conversion.
  return StrToInt(text);
}

void TJsonUtils::ReadAsString(TJSONTextReader* reader, AnsiString& value, std::string_view propertyName) {
  // A JSON null is refused as well, since its token is jtNull and not jtString.
  if (reader->ReadTag() != jtString)
    throw InvalidDataException(Format("Expected '%s' to be of type %s", {propertyName, GetTokenString(jtString)}));
  int32_t size = 0;
  reader->ReadAnsiString(value, false, true, size);
}

// --- Handshake ---------------------------------------------------------------------------------

namespace {

// One handshake record into the pipe: the members written by writeMembers, then 0x1E.
template <class WriteMembers>
void WriteHandshakeRecord(TScPipeWriter* output, WriteMembers writeMembers) {
  {
    // The inner scope destroys the writer and then the stream before the separator goes out, so
    // nothing they still hold can land behind the byte that ends the record.
    TScPipeWriterStream stream(output);
    TJSONTextWriter writer(&stream);
    writer.WriteObjectBegin(0);
    writeMembers(writer);
    writer.WriteObjectEnd();
  }
  TScTextMessageFormatter::WriteRecordSeparator(output);
}

void WriteName(TJSONTextWriter& writer, std::string_view name) {
  writer.WriteComma();  // nothing right after the opening brace
  writer.WriteString(name, false, false);
  writer.WriteColon();
}

// Reads the object of one handshake record. onMember(reader, name) reads the value of a
// member it knows and answers true; other members are skipped. onToken(tag) raises for a
// token that is neither a name, a comma nor the closing brace.
template <class OnMember, class OnToken>
void ReadHandshakeRecord(const TScReadOnlySequence& payload, OnMember onMember, OnToken onToken) {
  // The stream is declared before the reader and so outlives it, which matters because the reader
  // keeps using it until the end of the function.
  TScReadOnlyStream stream(&payload);
  std::unique_ptr<TCustomJSONReader> created = TJSONTextReader::StaticClass()->CreateReader();
  auto* reader = static_cast<TJSONTextReader*>(created.get());
  reader->SetStream(&stream, -1);
  reader->BeginRead();
  TJsonUtils::CheckRead(reader);
  if (reader->Tag() != jtObject)
    throw InvalidDataException(Format("Unexpected JSON token type '%s'. Expected a JSON Object",
                                      {TJsonUtils::GetTokenString(reader->Tag())}));
  // Each pass handles one member, one comma or the closing brace. For {"minorVersion":0} the first
  // pass reads the name, the colon and the number, and the second meets jtObjectEnd and stops.
  // Input that ends before the brace raises in CheckRead.
  while (TJsonUtils::CheckRead(reader)) {
    const TCRJSONTag tag = reader->Tag();
    if (tag == jtObjectEnd) break;
    if (tag == jtComma) continue;
    // onToken has to throw: if it returned, the code below would read a name from a token that is
    // not a string.
    if (tag != jtString) onToken(tag);
    AnsiString name;
    reader->ReadString(name);
    if (!reader->ReadColon()) throw JSONException("Invalid value separator");
    // An unknown member's value must be consumed, nested objects included, or the next pass would
    // take its tokens for member names. This lets newer peers add members without breaking the
    // handshake.
    if (!onMember(reader, name)) reader->SkipValue();
  }
}

}  // namespace

void TScHandshakeProtocol::WriteRequestMessage(const TScHandshakeRequestMessage& request, TScPipeWriter* output) {
  WriteHandshakeRecord(output, [&](TJSONTextWriter& writer) {
    WriteName(writer, "protocol");
    writer.WriteString(request.Protocol(), false, true);
    WriteName(writer, "version");
    writer.WriteInt32(request.Version());
  });
}

void TScHandshakeProtocol::WriteResponseMessage(const TScHandshakeResponseMessage& response,
                                                TScPipeWriter* output) {
  WriteHandshakeRecord(output, [&](TJSONTextWriter& writer) {
    // The member is left out when there is no error, and the parser then leaves its error text
    // empty, so an empty Error() means success on both sides.
    if (!response.Error().empty()) {
      WriteName(writer, "error");
      writer.WriteString(response.Error(), false, true);
    }
    WriteName(writer, "minorVersion");
    writer.WriteInt32(response.MinorVersion());
  });
}

bool TScHandshakeProtocol::TryParseResponseMessage(std::unique_ptr<TScReadOnlySequence>& buffer,
                                                   std::unique_ptr<TScHandshakeResponseMessage>& response) {
  response.reset();
  std::unique_ptr<TScReadOnlySequence> payload;
  // The record leaves the buffer before its JSON is read. If reading raises, the response stays
  // null and the next call starts at the following record.
  if (!TScTextMessageParser::TryParseMessage(buffer, payload)) return false;
  AnsiString error;
  // A response without this member is accepted as minor version 0.
  int32_t minorVersion = 0;
  ReadHandshakeRecord(
      *payload,
      [&](TJSONTextReader* reader, const AnsiString& name) {
        // Hub messages carry a "type" member and handshake responses do not, so this name shows
        // that the peer sent a hub message too early.
        if (name == "type") throw InvalidDataException("Expected a handshake response from the server");
        if (name == "error") {
          TJsonUtils::ReadAsString(reader, error, name);
        } else if (name == "minorVersion") {
          minorVersion = TJsonUtils::ReadAsInt32(reader, name);
        } else {
          // False tells ReadHandshakeRecord to skip the value, so it may be returned only while
          // the value is still unread.
          return false;
        }
        return true;
      },
      [](TCRJSONTag tag) {
        throw InvalidDataException(Format("Unexpected token '%s' when reading handshake response JSON",
                                          {TJsonUtils::GetTokenString(tag)}));
      });
  response = std::make_unique<TScHandshakeResponseMessage>(minorVersion, std::move(error));
  return true;
}

bool TScHandshakeProtocol::TryParseRequestMessage(std::unique_ptr<TScReadOnlySequence>& buffer,
                                                  std::unique_ptr<TScHandshakeRequestMessage>& request) {
  request.reset();
  std::unique_ptr<TScReadOnlySequence> payload;
  if (!TScTextMessageParser::TryParseMessage(buffer, payload)) return false;
  AnsiString protocol;
  // Marks a version that has not been read. A request that sends -1 itself is therefore reported
  // as missing its version.
  int32_t version = -1;
  ReadHandshakeRecord(
      *payload,
      [&](TJSONTextReader* reader, const AnsiString& name) {
        if (name == "protocol") {
          TJsonUtils::ReadAsString(reader, protocol, name);
        } else if (name == "version") {
          version = TJsonUtils::ReadAsInt32(reader, name);
        } else {
          return false;
        }
        return true;
      },
      [&](TCRJSONTag tag) {
        throw InvalidDataException(
            Format("Unexpected token '%s' when reading handshake request JSON. Message content: %s",
                   {TJsonUtils::GetTokenString(tag), GetPayloadText(*payload)}));
      });
  // The protocol is tested first, so {} reports "protocol" and {"protocol":"json"} reports
  // "version". An empty protocol string counts as missing.
  const char* missing = protocol.empty() ? "protocol" : version == -1 ? "version" : nullptr;
  if (missing != nullptr)
    throw InvalidDataException(Format("Missing required property '%s'. Message content: %s",
                                      {missing, GetPayloadText(*payload)}));
  request = std::make_unique<TScHandshakeRequestMessage>(std::move(protocol), version);
  return true;
}

AnsiString TScHandshakeProtocol::GetPayloadText(const TScReadOnlySequence& payload) {
  // The segments are joined before decoding, so a UTF-8 character split across two of them still
  // decodes as one.
  return Encoding::UTF8()->GetString(payload.ToArray());
}

}  // namespace kestro
