// Record framing and the handshake: records cut from chains of one to three segments, the
// handshake records written into a pipe, and the handshake answers read back.
#include <gtest/gtest.h>

#include <optional>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "secure/web/ScSignalRProtocol.h"
#include "secure/web/SignalRTestUtils.h"

namespace kestro {
namespace {

using signalrtest::AllCuts;
using signalrtest::TChain;
using signalrtest::Text;

// What a pipe received: everything written and flushed, as text.
std::string Drain(TScPipe& pipe) {
  // The tests that use this helper write without flushing, so the bytes are committed here before
  // the read, which does not wait for data.
  pipe.Writer()->Flush();
  TScReadResult result;
  // A failed read or a missing buffer gives an empty string, which then shows up as a text
  // mismatch in the caller.
  if (!pipe.Reader()->TryRead(result) || !result.Buffer) return {};
  std::string text = Text(*result.Buffer);
  // Everything read is marked as consumed, after the text has been copied out. A second call on
  // the same pipe therefore returns just what was written since, as the tests that write two
  // messages into one pipe expect.
  pipe.Reader()->AdvanceTo(result.Buffer->End());
  return text;
}

TEST(SignalRFraming, TransferFormatNames) {
  EXPECT_EQ(TScTransferFormatHelper::ToString(tfBinary), "Binary");
  EXPECT_EQ(TScTransferFormatHelper::ToString(tfText), "Text");
  // A value outside the enumeration raises instead of giving some default name.
  EXPECT_THROW(TScTransferFormatHelper::ToString(static_cast<TScTransferFormat>(7)), EAssertionFailed);
}

TEST(SignalRFraming, RecordsAcrossSegments) {
  // Eleven bytes in two records: seven characters and a separator, then two characters and a
  // separator.
  const std::string text = "{\"a\":1}\x1e{}\x1e";
  for (const auto& cuts : AllCuts(text)) {
    TChain chain(text, cuts);
    std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
    std::unique_ptr<TScReadOnlySequence> payload;
    // The parser hands back the record without its separator in payload and replaces buffer with
    // what follows it, so repeated calls walk through the records.
    ASSERT_TRUE(TScTextMessageParser::TryParseMessage(buffer, payload));
    EXPECT_EQ(Text(*payload), "{\"a\":1}");
    EXPECT_EQ(Text(*buffer), "{}\x1e");
    ASSERT_TRUE(TScTextMessageParser::TryParseMessage(buffer, payload));
    EXPECT_EQ(Text(*payload), "{}");
    EXPECT_TRUE(buffer->IsEmpty());
    // Nothing is left to read, so the call returns false. It must also clear payload, which still
    // holds the "{}" of the call before.
    EXPECT_FALSE(TScTextMessageParser::TryParseMessage(buffer, payload));
    EXPECT_EQ(payload, nullptr);
  }
}

TEST(SignalRHandshake, ResponseWaitsForTheSeparator) {
  for (const auto& cuts : AllCuts("{}")) {
    TChain partial("{}", cuts);
    std::unique_ptr<TScReadOnlySequence> buffer = partial.Sequence();
    // The address is kept because an incomplete record must leave the caller with the very same
    // sequence object, not just an equal one.
    const TScReadOnlySequence* before = buffer.get();
    std::unique_ptr<TScHandshakeResponseMessage> response;
    EXPECT_FALSE(TScHandshakeProtocol::TryParseResponseMessage(buffer, response));
    EXPECT_EQ(buffer.get(), before);
    EXPECT_EQ(response, nullptr);
  }
  for (const auto& cuts : AllCuts("{}\x1e")) {
    TChain whole("{}\x1e", cuts);
    std::unique_ptr<TScReadOnlySequence> buffer = whole.Sequence();
    std::unique_ptr<TScHandshakeResponseMessage> response;
    // The same two characters parse once the separator follows them. Neither member is present, so
    // the minor version falls back to 0 and the error to an empty text.
    ASSERT_TRUE(TScHandshakeProtocol::TryParseResponseMessage(buffer, response));
    EXPECT_EQ(response->MinorVersion(), 0);
    EXPECT_EQ(response->Error(), "");
    EXPECT_TRUE(buffer->IsEmpty());
  }
}

TEST(SignalRHandshake, EmptyRecordFailsAfterConsumingIt) {
  for (const auto& cuts : AllCuts("\x1e\x1e")) {
    TChain chain("\x1e\x1e", cuts);
    std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
    std::unique_ptr<TScHandshakeResponseMessage> response;
    // The first separator ends a record of zero characters. The buffer moves past it before the
    // JSON is read, so the exception leaves one separator behind, and a caller that goes on
    // reading does not meet the same record again.
    ExpectError<InvalidDataException>([&] { TScHandshakeProtocol::TryParseResponseMessage(buffer, response); },
                                      "Unexpected end when reading JSON");
    EXPECT_EQ(Text(*buffer), "\x1e");
    EXPECT_EQ(response, nullptr);
  }
}

// One record and its outcome. When failure is set, minorVersion and error are not compared.
struct TResponseCase {
  const char* record;
  int32_t minorVersion;
  const char* error;
  const char* failure;  // nullptr: parses
};

TEST(SignalRHandshake, Responses) {
  // Unknown members are skipped with their nested values, but a "type" member is refused, since it
  // marks a hub message such as {"type":6} arriving where the handshake answer should be. The row
  // without a closing brace still gets its separator below, so it is a complete record holding
  // incomplete JSON.
  const TResponseCase cases[] = {
      {"{\"minorVersion\":0}", 0, "", nullptr},
      {"{\"error\":\"no \\\"json\\\" here\",\"minorVersion\":2}", 2, "no \"json\" here", nullptr},
      {"{\"x\":[1,{\"y\":[]}],\"minorVersion\":3,\"z\":{\"a\":{}},\"w\":null}", 3, "", nullptr},
      {"{\"MinorVersion\":5}", 0, "", nullptr},  // names are matched exactly
      {"{\"type\":6}", 0, "", "Expected a handshake response from the server"},
      {"[1]", 0, "", "Unexpected JSON token type 'jtArray'. Expected a JSON Object"},
      {"{\"minorVersion\":\"1\"}", 0, "", "Expected 'minorVersion' to be of type jtNumber"},
      {"{\"error\":1}", 0, "", "Expected 'error' to be of type jtString"},
      {"{\"minorVersion\":1", 0, "", "Unexpected end when reading JSON"},
      {"{1}", 0, "", "Unexpected token 'jtNumber' when reading handshake response JSON"},
  };
  for (const TResponseCase& c : cases) {
    const std::string record = std::string(c.record) + '\x1e';
    TChain chain(record, {});
    std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
    std::unique_ptr<TScHandshakeResponseMessage> response;
    if (c.failure != nullptr) {
      ExpectError<InvalidDataException>([&] { TScHandshakeProtocol::TryParseResponseMessage(buffer, response); },
                                        c.failure);
    } else {
      ASSERT_TRUE(TScHandshakeProtocol::TryParseResponseMessage(buffer, response)) << c.record;
      EXPECT_EQ(response->MinorVersion(), c.minorVersion) << c.record;
      EXPECT_EQ(response->Error(), c.error) << c.record;
    }
    // Checked for both outcomes: a refused record is consumed just like an accepted one.
    EXPECT_TRUE(buffer->IsEmpty()) << c.record;
  }
  // A name without its colon is the reader's complaint.
  TChain chain("{\"minorVersion\" 1}\x1e", {});
  std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
  std::unique_ptr<TScHandshakeResponseMessage> response;
  // JSONException comes through as it is here, while the table above gets InvalidDataException.
  // Code that reads handshakes has to expect both types.
  ExpectError<JSONException>([&] { TScHandshakeProtocol::TryParseResponseMessage(buffer, response); },
                             "Invalid value separator");
}

TEST(SignalRHandshake, RequestWrittenIntoAPipeReadsBack) {
  TScPipe pipe;
  TScHandshakeProtocol::WriteRequestMessage(TScHandshakeRequestMessage("json", 1), pipe.Writer());
  const std::string written = Drain(pipe);
  EXPECT_EQ(written, "{\"protocol\":\"json\",\"version\":1}\x1e");

  // A quote and a backslash in the protocol name must each gain a backslash, and the negative
  // version must keep its sign.
  TScHandshakeProtocol::WriteRequestMessage(TScHandshakeRequestMessage("a\"b\\c", -7), pipe.Writer());
  const std::string escaped = Drain(pipe);
  EXPECT_EQ(escaped, "{\"protocol\":\"a\\\"b\\\\c\",\"version\":-7}\x1e");

  for (const std::string& record : {written, escaped}) {
    // Cutting the escaped record can part a backslash from the character it escapes, so the reader
    // has to carry its state over a segment boundary.
    for (const auto& cuts : AllCuts(record)) {
      TChain chain(record, cuts);
      std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
      std::unique_ptr<TScHandshakeRequestMessage> request;
      ASSERT_TRUE(TScHandshakeProtocol::TryParseRequestMessage(buffer, request));
      // The loop runs over copies of the two strings, so the record is told apart by its content
      // and not by its address.
      EXPECT_EQ(request->Protocol(), record == written ? "json" : "a\"b\\c");
      EXPECT_EQ(request->Version(), record == written ? 1 : -7);
    }
  }
}

TEST(SignalRHandshake, ResponseWrittenIntoAPipeReadsBack) {
  TScPipe pipe;
  // An empty error means success, and the member is left out rather than written as an empty text.
  TScHandshakeProtocol::WriteResponseMessage(TScHandshakeResponseMessage(0, ""), pipe.Writer());
  EXPECT_EQ(Drain(pipe), "{\"minorVersion\":0}\x1e");
  TScHandshakeProtocol::WriteResponseMessage(TScHandshakeResponseMessage(1, "bad \"x\" \\"), pipe.Writer());
  const std::string record = Drain(pipe);
  // The error is written before the minor version, the reverse of the constructor's argument
  // order.
  EXPECT_EQ(record, "{\"error\":\"bad \\\"x\\\" \\\\\",\"minorVersion\":1}\x1e");
  TChain chain(record, {});
  std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
  std::unique_ptr<TScHandshakeResponseMessage> response;
  ASSERT_TRUE(TScHandshakeProtocol::TryParseResponseMessage(buffer, response));
  EXPECT_EQ(response->Error(), "bad \"x\" \\");
  EXPECT_EQ(response->MinorVersion(), 1);
}

TEST(SignalRHandshake, RequestFailures) {
  // The texts expected for a missing property or a stray token quote the record itself, so
  // changing a record here means changing its message too.
  const std::pair<const char*, const char*> cases[] = {
      {"{\"protocol\":\"json\"}", "Missing required property 'version'. Message content: {\"protocol\":\"json\"}"},
      {"{\"version\":1}", "Missing required property 'protocol'. Message content: {\"version\":1}"},
      {"{\"protocol\":\"json\",\"version\":\"1\"}", "Expected 'version' to be of type jtNumber"},
      {"{\"protocol\":[],\"version\":1}", "Expected 'protocol' to be of type jtString"},
      {"[]", "Unexpected JSON token type 'jtArray'. Expected a JSON Object"},
      {"{null}", "Unexpected token 'jtNull' when reading handshake request JSON. Message content: {null}"},
  };
  for (const auto& [text, failure] : cases) {
    const std::string record = std::string(text) + '\x1e';
    TChain chain(record, {});
    std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
    std::unique_ptr<TScHandshakeRequestMessage> request;
    ExpectError<InvalidDataException>([&] { TScHandshakeProtocol::TryParseRequestMessage(buffer, request); },
                                      failure);
    EXPECT_TRUE(buffer->IsEmpty());
  }
  // Other members are skipped whatever their value.
  TChain chain("{\"x\":{\"protocol\":\"no\"},\"protocol\":\"json\",\"y\":[[],\"\"],\"version\":1}\x1e", {});
  std::unique_ptr<TScReadOnlySequence> buffer = chain.Sequence();
  std::unique_ptr<TScHandshakeRequestMessage> request;
  // Just the top-level "protocol" counts: the "no" nested inside "x" is passed over together with
  // its object.
  ASSERT_TRUE(TScHandshakeProtocol::TryParseRequestMessage(buffer, request));
  EXPECT_EQ(request->Protocol(), "json");
  EXPECT_EQ(request->Version(), 1);
}

TEST(SignalRHandshake, HubExceptionClones) {
  HubException error("hub failed");
  std::unique_ptr<Exception> copy = CloneException(&error);
  // The clone must keep the dynamic type. A copy made as a plain Exception would have the right
  // message and still fail here.
  ASSERT_NE(dynamic_cast<HubException*>(copy.get()), nullptr);
  EXPECT_EQ(copy->Message(), "hub failed");
}

}  // namespace
}  // namespace kestro
