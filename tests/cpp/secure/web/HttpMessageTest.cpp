// The request as written: the bytes a capturing server on the loopback reads, row by row,
// and the checks made before anything is sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HttpPeers.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/tls/ScSSLClient.h"
#include "secure/web/CRHttp.h"

namespace kestro {
namespace {

using httptest::TCapturePeer;

// One row of the request table: setup changes a fresh request for the URL all rows share, and
// expected is what the server must then read. The port is known only once the peer runs, so
// expected carries a placeholder that WithHost fills in.
struct TMessageRow {
  const char* name;
  std::function<void(TScHttpWebRequest&)> setup;
  // The expected request; "{host}" stands for 127.0.0.1 and the port.
  std::string expected;
};

// Takes text by value, so the row keeps its placeholder. Each pass replaces the first match left,
// 6 being the length of "{host}", and the loop ends when none is found. A host that itself
// contained the placeholder would keep it from ending.
std::string WithHost(std::string text, const std::string& host) {
  for (size_t pos; (pos = text.find("{host}")) != std::string::npos;) text.replace(pos, 6, host);
  return text;
}

// One peer serves all rows, so each row must take exactly one request from it for the one it
// sends. The stream and the chunk source are captured by reference and have to outlive the loop at
// the end.
TEST(HttpMessage, RequestBytes) {
  TCapturePeer peer;
  ASSERT_GT(peer.Port(), 0);
  const std::string host = "127.0.0.1:" + std::to_string(peer.Port());

  TMemoryStream five;
  five.WriteBuffer("hello", 5);
  const std::string bytes255(255, 'z');
  // Source for the chunked row fed by the event. The first call lends a pointer into data, without
  // copying, and reports 255 bytes; later calls report 0, which ends the body. One chunk and the
  // closing "0" result, and 255 shows the chunk size written in hex as "FF".
  struct TChunks {
    const std::string* data;
    int calls = 0;
    void Next(TObject*, const uint8_t*& buffer, int32_t& count) {
      buffer = reinterpret_cast<const uint8_t*>(data->data());
      count = calls++ == 0 ? 255 : 0;
    }
  } chunks{&bytes255};

  const std::vector<TMessageRow> rows = {
      {"plain GET",
       [](TScHttpWebRequest&) {},
       "GET /a%20b?x=1 HTTP/1.1\r\nHost: {host}\r\nConnection: keep-alive\r\n\r\n"},
      {"every header in its place",
       [](TScHttpWebRequest& r) {
         // The policy is a local that ends with this lambda, before GetResponse runs, so the row
         // relies on the request taking over its value and not holding on to the pointer.
         TScRequestCachePolicy reload(clReload);
         r.SetCachePolicy(&reload);
         r.Credentials().UserName = "user";
         r.Credentials().Password = "pass";
         r.SetUpgrade("websocket");
         // Keep-alive is on by default, so it is added after the value given here: "Upgrade,
         // keep-alive".
         r.SetConnection("Upgrade");
         // The hour goes out unchanged, 15:30:05 as "15:30:05 GMT", so the value is taken as GMT
         // and no local time zone is applied.
         r.SetDate(EncodeDate(2026, 12, 27) + EncodeTime(15, 30, 5, 0));
         r.SetTransferEncoding("gzip");
         r.SetAccept("text/plain");
         r.SetExpect("nothing");
         r.SetFrom("me@example.org");
         r.SetIfModifiedSince(EncodeDate(2025, 1, 2) + EncodeTime(3, 4, 5, 0));
         r.SetRange("bytes=0-10");
         r.SetReferer("http://ref/");
         r.Cookies().Add("a=1");
         // A cookie with a space is quoted as a whole, name included, and cookies are joined by
         // ";" alone: a=1;"b=x y".
         r.Cookies().Add("b=x y");
         r.Headers().Add("X-One", "1");
         r.Headers().Add("X-Two", "2");
         r.SetUserAgent("kestro-test/1");
       },
       "GET /a%20b?x=1 HTTP/1.1\r\nHost: {host}\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
       "Authorization: Basic dXNlcjpwYXNz\r\nUpgrade: websocket\r\nConnection: Upgrade, keep-alive\r\n"
       "Date: Sun, 27 Dec 2026 15:30:05 GMT\r\nTransfer-Encoding: gzip\r\nAccept: text/plain\r\n"
       "Expect: nothing\r\nFrom: me@example.org\r\nIf-Modified-Since: Thu, 02 Jan 2025 03:04:05 GMT\r\n"
       "Range: bytes=0-10\r\nReferer: http://ref/\r\nCookie: a=1;\"b=x y\"\r\nX-One: 1\r\nX-Two: 2\r\n"
       "User-Agent: kestro-test/1\r\n\r\n"},
      {"keep-alive replaces close",
       [](TScHttpWebRequest& r) { r.SetConnection("close"); },
       "GET /a%20b?x=1 HTTP/1.1\r\nHost: {host}\r\nConnection: keep-alive\r\n\r\n"},
      {"without keep-alive an empty Connection is close",
       [](TScHttpWebRequest& r) { r.SetKeepAlive(false); },
       "GET /a%20b?x=1 HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n"},
      {"Host property and no-store policy",
       [](TScHttpWebRequest& r) {
         // Changes the Host header only; the connection still goes to the peer named in the URL.
         r.SetHost("example.org");
         TScRequestCachePolicy none(clNoCacheNoStore);
         r.SetCachePolicy(&none);
         r.Credentials().AuthenticationType = watBearerToken;
         r.Credentials().Token = "t0k";
       },
       "GET /a%20b?x=1 HTTP/1.1\r\nHost: example.org\r\nCache-Control: no-store,no-cache\r\nPragma: no-cache\r\n"
       "Authorization: Bearer t0k\r\nConnection: keep-alive\r\n\r\n"},
      {"POST with a length",
       [](TScHttpWebRequest& r) {
         r.SetMethod(rmPOST);
         r.SetContentType("text/plain");
         r.SetContentLength(3);
         r.WriteBuffer(TBytes{'a', 'b', 'c'});
       },
       "POST /a%20b?x=1 HTTP/1.1\r\nHost: {host}\r\nConnection: keep-alive\r\nContent-Type: text/plain\r\n"
       "Content-Length: 3\r\n\r\nabc"},
      {"chunked from a stream",
       [&five](TScHttpWebRequest& r) {
         // Writing "hello" left the position behind the last byte, so it goes back to 0 before the
         // stream is used as a body.
         five.SetPosition(0);
         r.SetMethod(rmPUT);
         r.SetSendChunked(true);
         r.SetRequestStream(&five);
       },
       "PUT /a%20b?x=1 HTTP/1.1\r\nHost: {host}\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n"},
      {"chunked from the event",
       [&chunks](TScHttpWebRequest& r) {
         r.SetMethod(rmPATCH);
         r.SetSendChunked(true);
         // The event alone is enough as the source of a chunked body; no request stream is set in
         // this row.
         r.SetOnGetNextChunkData(MethodOf<&TChunks::Next>(&chunks));
       },
       "PATCH /a%20b?x=1 HTTP/1.1\r\nHost: {host}\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "FF\r\n" + bytes255 + "\r\n0\r\n\r\n"},
  };

  for (const TMessageRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new request for each row keeps settings from leaking into the next. The raw space in the
    // path is what the expected "%20" comes from.
    TScHttpWebRequest request(peer.Url("/a b?x=1"));
    row.setup(request);
    std::unique_ptr<TScHttpWebResponse> response = request.GetResponse();
    EXPECT_EQ(response->StatusCode(), scOK);
    // Compares the whole text, so a header that is extra, missing or out of order fails the row,
    // as does a wrong byte in the body.
    EXPECT_EQ(peer.NextRequest(), WithHost(row.expected, host));
  }
}

TEST(HttpMessage, BodyGoesInBlocksThroughBeforeSendData) {
  TCapturePeer peer;
  // Records what the event is told before each block. The count it gets is the length of the whole
  // body, not of the block.
  struct TSeen {
    std::vector<std::pair<int64_t, int64_t>> calls;
    bool cancelAt2 = false;
    void Before(TObject*, int64_t offset, int64_t count, bool& cancel) {
      calls.emplace_back(offset, count);
      // The call is recorded first, so a size of 2 means the second call is the current one. With
      // blocks of 4 that is the block at offset 4.
      cancel = cancelAt2 && calls.size() == 2;
    }
  } seen;
  // A POST of the body in blocks of the size given (0: the default), watched by seen.
  auto post = [&peer, &seen](const TBytes& body, int32_t blockSize) {
    // The lambda is used three times with the same recorder; without this, earlier calls would
    // show up in the comparison and shift the call that cancels.
    seen.calls.clear();
    auto request = std::make_unique<TScHttpWebRequest>(peer.Url("/"));
    request->SetMethod(rmPOST);
    request->SetContentLength(static_cast<int64_t>(body.size()));
    if (blockSize > 0) request->SetSendBlockSize(blockSize);
    request->WriteBuffer(body);
    request->BeforeSendData = MethodOf<&TSeen::Before>(&seen);
    request->GetResponse();
  };
  // The default block size sends three bytes in one piece.
  post(TBytes{'a', 'b', 'c'}, 0);
  EXPECT_EQ(seen.calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 3}}));
  // Takes the first post's request off the peer, so that the check after the second post looks at
  // the second one.
  peer.NextRequest();

  const TBytes body(10, 'q');
  post(body, 4);
  // Ten bytes in blocks of 4 start at 0, 4 and 8; the last block holds the remaining 2.
  EXPECT_EQ(seen.calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 10}, {4, 10}, {8, 10}}));
  EXPECT_NE(peer.NextRequest().find("\r\n\r\nqqqqqqqqqq"), std::string::npos);

  seen.cancelAt2 = true;
  try {
    post(body, 4);
    ADD_FAILURE() << "no exception";
  } catch (const OperationCanceledException& e) {
    EXPECT_STREQ(e.what(), "Data sending canceled");
  }
}

// No peer is started here. The URLs name port 1 of the loopback, so a check that came only after
// connecting would show up as a different error and fail the comparison of the message.
TEST(HttpMessage, ChecksBeforeSending) {
  TMemoryStream stream;
  struct TCase {
    const char* message;
    std::function<void(TScHttpWebRequest&)> setup;
  };
  // Each setup breaks one rule and satisfies those that could be reported instead. The first row
  // shows that a length of 0 counts as set: even an empty body is refused for GET.
  const TCase cases[] = {
      {"Cannot send a content-body with the GET verb-type", [](TScHttpWebRequest& r) { r.SetContentLength(0); }},
      {"Cannot send a content-body with the HEAD verb-type",
       [](TScHttpWebRequest& r) {
         r.SetMethod(rmHEAD);
         r.SetSendChunked(true);
       }},
      {"ContentLength must be set for POST or PUT requests", [](TScHttpWebRequest& r) { r.SetMethod(rmPUT); }},
      {"RequestStream must be assigned when SendChunked is set",
       [](TScHttpWebRequest& r) {
         r.SetMethod(rmPOST);
         r.SetSendChunked(true);
       }},
      {"Buffered data should not be wrote when SendChunked is set",
       [&stream](TScHttpWebRequest& r) {
         r.SetMethod(rmPOST);
         // Has to come before SetSendChunked, because WriteBuffer itself refuses once chunked
         // sending is on, as checked further down. The stream is assigned too, so that its absence
         // is not what gets reported.
         r.WriteBuffer(TBytes{1});
         r.SetSendChunked(true);
         r.SetRequestStream(&stream);
       }},
      {"RequestStream should not be assigned when SendChunked is set",
       [&stream](TScHttpWebRequest& r) {
         r.SetMethod(rmPOST);
         // A length, even 0, gets past the check for a missing ContentLength, leaving the stream
         // as the only thing wrong.
         r.SetContentLength(0);
         r.SetRequestStream(&stream);
       }},
      {"You must write ContentLength bytes to the request buffer before calling GetResponse",
       [](TScHttpWebRequest& r) {
         r.SetMethod(rmPOST);
         r.SetContentLength(4);
         r.WriteBuffer(TBytes{1, 2, 3});
       }},
      {"SendChunked must be set when TransferEncoding is set",
       [](TScHttpWebRequest& r) { r.SetTransferEncoding("chunked"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message);
    TScHttpWebRequest request("http://127.0.0.1:1/");
    c.setup(request);
    try {
      request.GetResponse();
      ADD_FAILURE() << "no exception";
    } catch (const HttpException& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.Code(), 0);
    }
  }

  TScHttpWebRequest request("http://127.0.0.1:1/");
  request.SetSendChunked(true);
  // The inner handler checks the message and rethrows, so that EXPECT_THROW still sees the type.
  // "Binary" with a capital shows that the comparison ignores case.
  EXPECT_THROW(
      try { request.SetTransferEncoding("Binary"); } catch (const ArgumentException& e) {
        EXPECT_STREQ(e.what(), "TransferEncoding can not be 'binary' when SendChunked is set");
        throw;
      },
      ArgumentException);
  for (auto write : std::vector<std::function<void()>>{
           [&] { request.WriteBuffer(TBytes{1}); },
           [&] { request.WriteStream(&stream); },
           [&] { request.WriteFormData(TStringList()); },
       }) {
    try {
      write();
      ADD_FAILURE() << "no exception";
    } catch (const HttpException& e) {
      EXPECT_STREQ(e.what(), "You can not write buffered data when SendChunked is set");
    }
  }
  // Switching to chunked turns a "binary" transfer coding into "chunked".
  TScHttpWebRequest binary("http://127.0.0.1:1/");
  // The order matters: with chunked already on, setting "binary" is refused, as above; set first,
  // it is converted.
  binary.SetTransferEncoding("binary");
  binary.SetSendChunked(true);
  EXPECT_EQ(binary.TransferEncoding(), "chunked");
}

TEST(HttpMessage, LineBreaksInTheMessageAreRefused) {
  TCapturePeer peer;
  const std::vector<std::function<void(TScHttpWebRequest&)>> cases = {
      [](TScHttpWebRequest& r) { r.Headers().Add("X-Evil", "a\r\nInjected: 1"); },
      [](TScHttpWebRequest& r) { r.Headers().Add("X-Evil\nInjected", "1"); },
      [](TScHttpWebRequest& r) { r.SetUserAgent("ua\r\n\r\nGET /smuggled HTTP/1.1"); },
      [&peer](TScHttpWebRequest& r) { r.SetRequestUri(peer.Url("/a\r\nInjected: 1")); },
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    TScHttpWebRequest request(peer.Url("/"));
    // Runs outside the try block: the setters must accept the text, and the refusal is expected
    // from GetResponse.
    cases[i](request);
    try {
      request.GetResponse();
      ADD_FAILURE() << "no exception";
    } catch (const HttpException& e) {
      EXPECT_STREQ(e.what(), "Invalid character in HTTP header");
    }
  }
  // Nothing reached the server: the next request it reads is this one.
  TScHttpWebRequest clean(peer.Url("/clean"));
  clean.GetResponse();
  // 21 is the length of the expected request line with its line break.
  EXPECT_EQ(peer.NextRequest().substr(0, 21), "GET /clean HTTP/1.1\r\n");
}

// Once GetResponse has run, setters are refused until Disconnect. The response is declared after
// the request, so it is destroyed first.
TEST(HttpMessage, SettersRefuseWhileExecuted) {
  TCapturePeer peer;
  TScHttpWebRequest request(peer.Url("/"));
  std::unique_ptr<TScHttpWebResponse> response = request.GetResponse();
  peer.NextRequest();
  for (auto set : std::vector<std::function<void()>>{
           [&] { request.SetAccept("x"); },
           [&] { request.SetKeepAlive(false); },
           [&] { request.SetMethod(rmPOST); },
           [&] { request.SetRequestUri("http://other/"); },
           [&] { request.SetHeadersText("A=1"); },
       }) {
    try {
      set();
      ADD_FAILURE() << "no exception";
    } catch (const HttpException& e) {
      EXPECT_STREQ(e.what(), "The operation is not allowed when the request is executed");
    }
  }
  // A plain connection has no TLS session to keep.
  try {
    request.SaveSSLSessionInfo();
    ADD_FAILURE() << "no exception";
  } catch (const HttpException& e) {
    EXPECT_STREQ(e.what(), "The operation is not allowed when the request is not executed");
  }
  // Ends the executed state, so the setter that was refused first in the loop now works on the
  // same request.
  request.Disconnect();
  request.SetAccept("x");
  EXPECT_EQ(request.Accept(), "x");
}

TEST(HttpMessage, StorageOfTheTlsOptionsGoes) {
  TScHttpWebRequest request("https://127.0.0.1:1/");
  auto storage = std::make_unique<TScMemoryStorage>();
  request.SSLOptions().SetStorage(storage.get());
  EXPECT_EQ(request.SSLOptions().Storage(), storage.get());
  // The options hold a plain pointer and the test owns the storage. Destroying it must clear that
  // pointer, or the options would be left with a dangling one.
  storage.reset();
  EXPECT_EQ(request.SSLOptions().Storage(), nullptr);

  // The options are copied in, not shared.
  TScSSLClientOptions options(nullptr);
  options.TrustServerCertificate = true;
  request.SetSSLOptions(&options);
  options.TrustServerCertificate = false;
  EXPECT_TRUE(request.SSLOptions().TrustServerCertificate);
}

TEST(HttpMessage, BufferedBody) {
  TScHttpWebRequest request("  http://127.0.0.1:1/  ");
  EXPECT_EQ(request.RequestUri(), "http://127.0.0.1:1/");
  EXPECT_TRUE(request.AsyncRead());
  EXPECT_FALSE(TScHttpWebRequest().AsyncRead());
  // Offset 1 and count 2 pick 'b' and 'c'. The writes that follow append to these, and a count of
  // 0 adds nothing.
  request.WriteBuffer(TBytes{'a', 'b', 'c', 'd'}, 1, 2);
  request.WriteBuffer(TBytes{'x'}, 0, 0);
  int32_t n = 0;
  EXPECT_EQ(request.Write("ef", 2, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(request.ReadBuffer(), (TBytes{'b', 'c', 'e', 'f'}));
  // A ContentLength below the buffered size limits what is read back: of the four bytes "bcef" the
  // first three remain.
  request.SetContentLength(3);
  EXPECT_EQ(request.ReadBuffer(), (TBytes{'b', 'c', 'e'}));
  // Zeroed so that the three bytes read are followed by a terminator, which EXPECT_STREQ needs.
  // Read starts at 'b' although ReadBuffer was called before, so ReadBuffer does not use up the
  // data.
  char out[8] = {};
  EXPECT_EQ(request.Read(out, 8, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(out, "bce");

  TStringList form;
  form.Add("name=a b&c");
  form.Add("flag");
  form.Add("k=~");
  TScHttpWebRequest formRequest("http://127.0.0.1:1/");
  formRequest.WriteFormData(form);
  const TBytes formBytes = formRequest.ReadBuffer();
  // Only the first "=" of an entry separates name and value. In the value a space becomes "+", and
  // "&" and "~" are percent-encoded; an entry without "=" goes out as its bare name.
  EXPECT_EQ(std::string(formBytes.begin(), formBytes.end()), "name=a+b%26c&flag&k=%7E");

  TMemoryStream stream;
  stream.WriteBuffer("0123456789", 10);
  stream.SetPosition(6);
  // Copies from the current position to the end, here the last 4 of 10 bytes, and replaces the
  // form data written before, where WriteBuffer would append.
  formRequest.WriteStream(&stream);
  const TBytes streamed = formRequest.ReadBuffer();
  EXPECT_EQ(std::string(streamed.begin(), streamed.end()), "6789");

  // HeadersText is the collection's text form.
  formRequest.SetHeadersText("A=1\r\nB=2\r\n");
  EXPECT_EQ(formRequest.Headers().Count(), 2);
  EXPECT_EQ(formRequest.HeadersText(), "A=1\r\nB=2\r\n");
}

}  // namespace
}  // namespace kestro
