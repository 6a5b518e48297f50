// The response as read: status lines, header blocks and bodies that a scripted server on
// the loopback sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpPeers.h"
#include "secure/web/CRHttp.h"

namespace kestro {
namespace {

using httptest::TCapturePeer;

// The response to a GET of the peer's root; every status is allowed so that the
// response comes back whatever it says.
std::unique_ptr<TScHttpWebResponse> Get(TCapturePeer& peer, TScHttpWebRequest& request) {
  TScHttpStatusCodes all;
  for (int i = 0; i < kHttpStatusCodeCount; ++i) all.Include(static_cast<TScHttpStatusCode>(i));
  request.SetRequestUri(peer.Url("/"));
  request.SetAllowedStatusCodes(all);
  return request.GetResponse();
}

TEST(HttpResponse, StatusLines) {
  struct {
    const char* line;
    int32_t status;
    TScHttpStatusCode code;
    const char* reason;
    const char* version;
  } const cases[] = {
      {"HTTP/1.0 404 Not Found", 404, scNotFound, "Not Found", "1.0"},
      {"HTTP/1.1 200 OK", 200, scOK, "OK", "1.1"},
      {"http/1.1 201 ", 201, scCreated, "", "1.1"},
      {"HTTP/1.1 200", 200, scOK, "", "1.1"},  // no blank before an empty reason
      {"HTTP/1.1 599 Strange", 599, scUnknown, "Strange", "1.1"},
      {"HTTP/2.0 302 Found it", 302, scFound, "Found it", "2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TCapturePeer peer({std::string(c.line) + "\r\nContent-Length: 0\r\nLocation: /x\r\n\r\n"});
    TScHttpWebRequest request;
    request.SetMaximumAutomaticRedirections(0);
    std::unique_ptr<TScHttpWebResponse> response = Get(peer, request);
    EXPECT_EQ(response->StatusNumber(), c.status);
    EXPECT_EQ(response->StatusCode(), c.code);
    EXPECT_EQ(response->StatusDescription(), c.reason);
    EXPECT_EQ(response->ProtocolVersion().ToString(), c.version);
  }

  TCapturePeer other({"ICY 200 OK\r\n\r\n"});
  TScHttpWebRequest request(other.Url("/"));
  try {
    request.GetResponse();
    ADD_FAILURE() << "no exception";
  } catch (const HttpException& e) {
    EXPECT_STREQ(e.what(), "Unknown protocol");
    EXPECT_EQ(e.Code(), 0);
  }
}

TEST(HttpResponse, HeadersLengthsAndCookies) {
  TCapturePeer peer({
      "HTTP/1.1 200 OK\r\ncontent-TYPE: text/plain\r\nSet-Cookie: a=1; Path=/; HttpOnly\r\nSet-Cookie: b=2\r\n"
      "X-Dup: 1\r\nX-Dup: 2\r\nServer: peer\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
      "Content-Length: 4\r\n\r\nbody",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 99\r\n\r\n1\r\nx\r\n0\r\n\r\n",
      "close:HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nto the end",
  });
  TScHttpWebRequest first;
  std::unique_ptr<TScHttpWebResponse> r = Get(peer, first);
  EXPECT_EQ(r->ContentType(), "text/plain");
  EXPECT_EQ(r->GetHeader("CONTENT-type"), "text/plain");
  EXPECT_EQ(r->GetHeader("x-dup"), "1");
  EXPECT_EQ(r->Headers().Count(), 8);
  EXPECT_EQ(r->Server(), "peer");
  EXPECT_EQ(r->ContentEncoding(), "");
  EXPECT_DOUBLE_EQ(r->LastModified(), EncodeDate(1994, 11, 6) + EncodeTime(8, 49, 37, 0));
  EXPECT_EQ(r->ContentLength(), 4);
  ASSERT_EQ(r->Cookies().Count(), 3);  // the first Set-Cookie only, its attributes as items
  EXPECT_EQ(r->Cookies().Strings(0), "a=1");
  EXPECT_EQ(r->Cookies().Strings(1), "Path=/");
  EXPECT_EQ(r->Cookies().Strings(2), "HttpOnly");
  EXPECT_EQ(r->ReadAsString(), "body");
  try {
    r->GetHeader("X-Foo");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "\"X-Foo\" header field is not found");
  }

  // Chunked wins over a length; another transfer coding leaves the length unknown, and the
  // body runs to the end of the connection.
  TScHttpWebRequest second;
  r = Get(peer, second);
  EXPECT_EQ(r->ContentLength(), 0);
  EXPECT_EQ(r->ReadAsString(), "x");
  TScHttpWebRequest third;
  r = Get(peer, third);
  EXPECT_EQ(r->ContentLength(), -1);
  EXPECT_EQ(r->ReadAsString(), "to the end");
}

TEST(HttpResponse, ChunkedBodies) {
  TCapturePeer peer({
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4;ext=1\r\ndefg\r\n0\r\nX-Trailer: t\r\n\r\n",
      "close:HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY",
      "close:HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
      "close:HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab",
  });
  uint8_t buffer[100];
  {
    TScHttpWebRequest request;
    std::unique_ptr<TScHttpWebResponse> r = Get(peer, request);
    EXPECT_EQ(r->Read(buffer, 0, 100), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
    EXPECT_EQ(r->Read(buffer, 0, 100), 4);
    EXPECT_EQ(std::string(buffer, buffer + 4), "defg");
    EXPECT_EQ(r->Read(buffer, 0, 100), 0);
    EXPECT_EQ(r->GetHeader("X-Trailer"), "t");
    EXPECT_EQ(r->Read(buffer, 0, 100), 0);
  }
  const struct {
    const char* message;
  } failures[] = {{"Protocol error: message is invalid"}, {"Protocol error: message length is invalid"}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.message);
    TScHttpWebRequest request;
    std::unique_ptr<TScHttpWebResponse> r = Get(peer, request);
    try {
      r->ReadAsString();
      ADD_FAILURE() << "no exception";
    } catch (const HttpException& e) {
      EXPECT_STREQ(e.what(), f.message);
    }
  }
  TScHttpWebRequest request;
  std::unique_ptr<TScHttpWebResponse> r = Get(peer, request);
  EXPECT_THROW(r->ReadAsString(), EConvertError);
}

TEST(HttpResponse, LengthThatIsNoNumberIsRefused) {
  TCapturePeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n12abc bytes"});
  TScHttpWebRequest request(peer.Url("/"));
  try {
    request.GetResponse();
    ADD_FAILURE() << "no exception";
  } catch (const HttpException& e) {
    EXPECT_STREQ(e.what(), "Protocol error: message length is invalid");
  }
}

TEST(HttpResponse, ProgressAndCancel) {
  const std::string body(10000, 'b');
  TCapturePeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + body});
  struct TProgress {
    std::vector<int64_t> current;
    int64_t total = 0;
    bool cancel = false;
    void On(TObject*, int64_t t, int64_t c, bool& cancelOut) {
      total = t;
      current.push_back(c);
      cancelOut = cancel;
    }
  } progress;
  {
    TScHttpWebRequest request(peer.Url("/"));
    std::unique_ptr<TScHttpWebResponse> r = request.GetResponse();
    r->OnProgress = MethodOf<&TProgress::On>(&progress);
    TMemoryStream stream;
    EXPECT_EQ(r->ReadToStream(&stream), 10000);
    EXPECT_EQ(stream.GetSize(), 10000);
    EXPECT_EQ(progress.total, 10000);
    ASSERT_FALSE(progress.current.empty());
    EXPECT_EQ(progress.current.back(), 10000);
  }
  progress.cancel = true;
  TScHttpWebRequest request(peer.Url("/"));
  std::unique_ptr<TScHttpWebResponse> r = request.GetResponse();
  r->OnProgress = MethodOf<&TProgress::On>(&progress);
  try {
    r->ReadAsBytes();
    ADD_FAILURE() << "no exception";
  } catch (const OperationCanceledException& e) {
    EXPECT_STREQ(e.what(), "Data reading canceled");
  }
}

TEST(HttpResponse, AnswersWithoutBody) {
  // A HEAD answer and a 204 carry no body whatever their length says: nothing waits for
  // it, and the next answer on the connection is read as such.
  TCapturePeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n",
                     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  TScHttpWebRequest head(peer.Url("/"));
  head.SetMethod(rmHEAD);
  head.SetConnectionGroupName("no-body");
  std::unique_ptr<TScHttpWebResponse> r = head.GetResponse();
  EXPECT_EQ(r->ContentLength(), 0);
  EXPECT_EQ(r->ReadAsString(), "");
  r.reset();
  for (const char* expected : {"", "ok"}) {
    TScHttpWebRequest get(peer.Url("/"));
    get.SetConnectionGroupName("no-body");
    r = get.GetResponse();
    EXPECT_EQ(r->ReadAsString(), expected);
    r.reset();
  }
}

}  // namespace
}  // namespace kestro
