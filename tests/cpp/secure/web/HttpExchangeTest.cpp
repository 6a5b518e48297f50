// Whole exchanges against python3 http.server (an HTTP/1.1 handler) on the loopback:
// pooled connections, redirects, gateway retries, status failures, Digest answers checked
// with hashlib, tinyproxy tunnels and Abort.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "HttpPeers.h"
#include "net/CRVio.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/web/CRHttp.h"

namespace kestro {
namespace {

using httptest::TCapturePeer;
using httptest::TScenarioPeer;

// Runs TScHttpWebRequest from request to response against real loopback peers. One TScenarioPeer,
// started once for the suite, plays a scenario chosen by the path and query of each address; tests
// that need the exact bytes sent, or a misbehaving server, start a TCapturePeer whose scripted
// answers are used in order. A failed exchange surfaces as an HttpException with the status, or as
// a SocketException when the transport fails. Connections are pooled by group name across request
// objects, so a test that depends on reuse or on a fresh connection picks its own group.
class HttpExchange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new TScenarioPeer(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  static std::string Url(const std::string& path) { return peer_->Url(path); }
  // The response is a temporary that lives until the end of the statement, so its body is read in
  // full before it is destroyed.
  static AnsiString Body(TScHttpWebRequest& request) { return request.GetResponse()->ReadAsString(); }
  // The peer's count of accepted connections. Asking may itself open one, so tests compare
  // differences rather than absolute values.
  static int Accepts() {
    TScHttpWebRequest request(Url("/accepts"));
    return std::stoi(Body(request));
  }
  // The HttpException that GetResponse raises.
  static HttpException Failure(TScHttpWebRequest& request) {
    try {
      request.GetResponse();
    } catch (const HttpException& e) {
      return e;
    }
    ADD_FAILURE() << "no HttpException";
    // Reached only after the failure is recorded; the code of this stand-alone exception is 0, so
    // a caller's check of the status fails as well.
    return HttpException("none");
  }

  // Shared by all tests of the suite, so what one test makes the peer count or remember is still
  // there for the next.
  static TScenarioPeer* peer_;
};

TScenarioPeer* HttpExchange::peer_ = nullptr;

TEST_F(HttpExchange, GetAndPost) {
  ASSERT_GT(peer_->Port(), 0);
  TScHttpWebRequest get(Url("/hello"));
  std::unique_ptr<TScHttpWebResponse> r = get.GetResponse();
  EXPECT_EQ(r->StatusCode(), scOK);
  EXPECT_EQ(r->ProtocolVersion().ToString(), "1.1");
  EXPECT_EQ(r->ReadAsString(), "hello");
  EXPECT_EQ(r->ResponseUri(), Url("/hello"));

  TScHttpWebRequest post(Url("/echo"));
  post.SetMethod(rmPOST);
  // The declared length matches the three bytes written below.
  post.SetContentLength(3);
  post.WriteBuffer(TBytes{'a', 'b', 'c'});
  EXPECT_EQ(Body(post), "POST abc");

  TMemoryStream stream;
  const std::string big(100000, 'c');
  stream.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
  // Writing leaves the position at the end; without the rewind there would be nothing left to
  // send.
  stream.SetPosition(0);
  TScHttpWebRequest chunked(Url("/echo"));
  chunked.SetMethod(rmPUT);
  // No content length is set for this body: chunked coding marks its end instead.
  chunked.SetSendChunked(true);
  chunked.SetRequestStream(&stream);
  EXPECT_EQ(Body(chunked), "PUT " + big);
}

TEST_F(HttpExchange, PooledConnectionIsReused) {
  const int before = Accepts();
  for (int i = 0; i < 3; ++i) {
    // A large body left unread is drained when the response goes, so the connection
    // serves the next request of the group.
    TScHttpWebRequest request(Url(i == 0 ? "/big?n=200000" : "/hello"));
    // Each pass makes a new request object, so the group name is the only thing that leads them to
    // the same connection.
    request.SetConnectionGroupName("reuse");
    std::unique_ptr<TScHttpWebResponse> r = request.GetResponse();
    if (i > 0) {
      EXPECT_EQ(r->ReadAsString(), "hello");
    }
  }
  TScHttpWebRequest count(Url("/accepts"));
  // The count is asked for within the group too, so that asking opens no further connection. With
  // 5 accepts before, the three requests and this one together make it 6.
  count.SetConnectionGroupName("reuse");
  EXPECT_EQ(std::stoi(Body(count)), before + 1);  // the pooled one only
}

TEST_F(HttpExchange, RedirectsAreFollowed) {
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    TScHttpWebRequest request(Url("/redirect?code=" + std::to_string(code) + "&to=/hello"));
    std::unique_ptr<TScHttpWebResponse> r = request.GetResponse();
    EXPECT_EQ(r->ReadAsString(), "hello");
    EXPECT_EQ(r->ResponseUri(), Url("/hello"));  // joined to scheme, host and port
  }
  // Cookies of the redirect replace the request's.
  TScHttpWebRequest cookies(Url("/redirect?to=/headers&cookie=s%3D1"));
  // This cookie must be gone after the redirect; the one set by the peer is sent in its place, and
  // the collection ends with a single entry.
  cookies.Cookies().Add("old=0");
  const AnsiString headers = Body(cookies);
  EXPECT_NE(headers.find("Cookie: s=1\n"), std::string::npos) << headers;
  EXPECT_EQ(cookies.Cookies().Count(), 1);
}

TEST_F(HttpExchange, RedirectFailures) {
  TScHttpWebRequest self(Url("/self"));
  EXPECT_EQ(Failure(self).Code(), 302);

  TScHttpWebRequest loop(Url("/loop"));
  const HttpException e = Failure(loop);
  EXPECT_EQ(e.Code(), 302);
  // CurrentUri moves along with the redirects, so after a failure it tells where the chain
  // stopped, not where it began.
  EXPECT_EQ(loop.CurrentUri(), Url("/loop?n=50"));  // the 51st redirect raised

  TScHttpWebRequest notModified(Url("/status?code=304"));
  // 304 has no target to follow and counts as a failure unless the caller lists it as allowed, as
  // the next request does.
  EXPECT_EQ(Failure(notModified).Code(), 304);
  TScHttpWebRequest allowed(Url("/status?code=304"));
  allowed.SetAllowedStatusCodes({scNotModified});
  EXPECT_EQ(allowed.GetResponse()->StatusCode(), scNotModified);
  EXPECT_EQ(allowed.StatusCode(), scNotModified);

  // A server does not choose the proxy.
  TScHttpWebRequest useProxy(Url("/redirect?code=305&to=http://127.0.0.1:1/"));
  EXPECT_EQ(Failure(useProxy).Code(), 305);
  // The proxy settings stay empty although the 305 answer names an address.
  EXPECT_TRUE(useProxy.Proxy().Address.empty());
}

TEST_F(HttpExchange, CrossOriginRedirectDropsCredentialsAndCookies) {
  // Same host, different port: that alone makes another origin.
  TCapturePeer other;
  const std::string target = other.Url("/landed");
  struct {
    const char* name;
    bool crossOrigin;
  } const cases[] = {{"same origin", false}, {"other port", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string to = c.crossOrigin ? target : "/headers";
    TScHttpWebRequest request(Url("/redirect?to=" + to));
    request.Credentials().UserName = "user";
    request.Credentials().Password = "secret";
    request.Cookies().Add("session=1");
    // Set by hand beside the Credentials, so the check covers both ways an Authorization line can
    // get into a request.
    request.Headers().Add("Authorization", "Digest username=\"user\"");
    AnsiString seen;
    if (c.crossOrigin) {
      request.GetResponse();
      // Across origins the second peer has captured what arrived; on the same origin the /headers
      // page returns the request's header lines as its body.
      seen = other.NextRequest();
    } else {
      seen = Body(request);
    }
    // Both sides are booleans, so one line checks both directions: the header must be absent
    // across origins and still present on the same origin.
    EXPECT_EQ(seen.find("Authorization") == std::string::npos, c.crossOrigin) << seen;
    EXPECT_EQ(seen.find("session=1") == std::string::npos, c.crossOrigin) << seen;
  }
}

TEST_F(HttpExchange, GatewayFailuresAreRetried) {
  auto t0 = std::chrono::steady_clock::now();
  TScHttpWebRequest retryAfter2(Url("/retry?code=503&ra=2&key=a"));
  EXPECT_EQ(Body(retryAfter2), "done after retry");
  // The lower bound shows that the retry waited for the time the server asked for, rather than
  // going out at once.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

  t0 = std::chrono::steady_clock::now();
  TScHttpWebRequest retryAfter20(Url("/retry?code=503&ra=20&key=b"));
  // A requested wait of 20 seconds is too long to sit out, so the 503 is raised without a pause or
  // a retry.
  const HttpException e = Failure(retryAfter20);
  EXPECT_EQ(e.Code(), 503);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));  // raised at once

  // 502: a pause of one second per attempt; one retry more than allowed raises.
  TScHttpWebRequest once(Url("/retry?code=502&times=1&key=c"));
  // With a limit of one, a single 502 is followed by the one retry, which succeeds. Below, the
  // second 502 finds the limit used up and is raised.
  once.SetMaximumAutomaticReconnections(1);
  EXPECT_EQ(Body(once), "done after retry");
  TScHttpWebRequest twice(Url("/retry?code=502&times=2&key=d"));
  twice.SetMaximumAutomaticReconnections(1);
  EXPECT_EQ(Failure(twice).Code(), 502);
}

TEST_F(HttpExchange, StatusFailures) {
  TScHttpWebRequest missing(Url("/status?code=404&body=not%20here"));
  const HttpException e = Failure(missing);
  EXPECT_EQ(e.Code(), 404);
  // The exception's message is the reason phrase; the body of the failed answer is kept apart in
  // ServerMessage.
  EXPECT_STREQ(e.what(), "Not Found");
  EXPECT_EQ(e.ServerMessage(), "not here");
  EXPECT_EQ(missing.StatusCode(), scNotFound);
  EXPECT_EQ(missing.StatusDescription(), "Not Found");

  TScHttpWebRequest allowed(Url("/status?code=404&body=not%20here"));
  allowed.SetAllowedStatusCodes({scNotFound});
  std::unique_ptr<TScHttpWebResponse> r = allowed.GetResponse();
  EXPECT_EQ(r->StatusNumber(), 404);
  EXPECT_EQ(r->ReadAsString(), "not here");  // left unread by the exchange

  // Relies on nothing listening on port 1 of the loopback. No HTTP status exists then, so the
  // failure comes as a SocketException.
  TScHttpWebRequest refused("http://127.0.0.1:1/");
  EXPECT_THROW(refused.GetResponse(), SocketException);
  TScHttpWebRequest anyFailure("http://127.0.0.1:1/");
  // Allowing scUnknown covers transport failures too: the caller gets a response with number 0 in
  // place of an exception.
  anyFailure.SetAllowedStatusCodes({scUnknown});
  EXPECT_EQ(anyFailure.GetResponse()->StatusNumber(), 0);
}

TEST_F(HttpExchange, DigestAgainstHashlib) {
  struct {
    const char* query;
    bool answered;
  } const cases[] = {
      {"alg=MD5", true},          {"", true},
      {"alg=md5", true},          {"alg=SHA-256", true},
      {"alg=SHA-512-256", true},  {"alg=SHA-256&userhash=1", true},
      {"opaque=0", true},         {"alg=MD5-sess", false},
      {"qop=auth-int,auth", false}, {"scheme=Basic", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    TScHttpWebRequest request(Url("/digest?" + std::string(c.query)));
    request.Credentials().UserName = "Mufasa";
    request.Credentials().Password = "Circle Of Life";
    if (!c.answered) {
      // A challenge that is not answered leaves the 401 standing, and its body is still available
      // to the caller.
      const HttpException e = Failure(request);
      EXPECT_EQ(e.Code(), 401);
      EXPECT_EQ(e.ServerMessage(), "who are you");
      continue;
    }
    std::unique_ptr<TScHttpWebResponse> r = request.GetResponse();
    const AnsiString authorization = r->ReadAsString();
    EXPECT_EQ(r->StatusCode(), scOK) << authorization;
    // The test never sets the type: the exchange switched it to Digest on seeing the challenge.
    EXPECT_EQ(request.Credentials().AuthenticationType, watDigest);
    const std::string q = c.query;
    // Holds for the opaque=0 query too, since an answer carries an opaque item in any case.
    EXPECT_EQ(authorization.find("opaque=\"") != std::string::npos, true);
    // 15 is the length of the suffix compared. The size check comes first because substr throws
    // when its start lies past the end, which the wrapped subtraction would give for a short
    // answer.
    EXPECT_EQ(authorization.size() >= 15 && authorization.substr(authorization.size() - 15) == ", userhash=true",
              q.find("userhash") != std::string::npos)
        << authorization;
  }

  // Credentials in the URL replace those of the request.
  TScHttpWebRequest plain("http://Mufasa:Circle Of Life@127.0.0.1:" + std::to_string(peer_->Port()) + "/digest");
  plain.Credentials().UserName = "other";
  EXPECT_EQ(plain.GetResponse()->StatusCode(), scOK);
  EXPECT_EQ(plain.Credentials().UserName, "Mufasa");

  // The handler is asked after every 401 once Digest is out; raising ends the repetition
  // with the status failure.
  struct TGiveUp {
    int calls = 0;
    void On(TObject*) {
      // Returning normally lets the request go out again. The first two calls do so and meet
      // another 401; the third raises, and the caller sees that 401, not the EAbort.
      if (++calls == 3) throw EAbort("enough");
    }
  } giveUp;
  TScHttpWebRequest handled(Url("/digest?scheme=Basic"));
  // The handler is bound to giveUp by address, so giveUp is declared first and outlives the
  // request.
  handled.OnAuthenticationNeeded = MethodOf<&TGiveUp::On>(&giveUp);
  EXPECT_EQ(Failure(handled).Code(), 401);
  EXPECT_EQ(giveUp.calls, 3);
}

TEST_F(HttpExchange, BrokenPooledConnection) {
  // The server closes each connection after the answers marked "close:"; the pool still
  // holds it when the next request of the group comes.
  TCapturePeer peer({"close:HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nagain",
                     "close:HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  // Builds a fresh request per call and reads the body to its end, so only the group name ties one
  // call to the next.
  auto get = [&peer](const char* group, TScRequestMethod method) {
    TScHttpWebRequest request(peer.Url("/"));
    request.SetConnectionGroupName(group);
    request.SetMethod(method);
    if (method == rmPOST) {
      request.SetContentLength(1);
      request.WriteBuffer(TBytes{'x'});
    }
    return request.GetResponse()->ReadAsString();
  };
  EXPECT_EQ(get("broken-get", rmGET), "ok");
  // Gives the server's close time to arrive, so that the pooled connection is already dead when
  // the next request picks it up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A GET may go again, on a new connection.
  EXPECT_EQ(get("broken-get", rmGET), "again");

  // A second group keeps this part away from the connection that served "again", which was not
  // marked for closing.
  EXPECT_EQ(get("broken-post", rmGET), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A POST is not sent twice: the transport error comes through.
  EXPECT_THROW(get("broken-post", rmPOST), SocketException);
}

TEST_F(HttpExchange, AbortFromAnotherThread) {
  TCapturePeer stalled({"stall"});
  TScHttpWebRequest request(stalled.Url("/"));
  // The TCP transport's close from another thread leaves a blocked read waiting for its
  // time-out.
  request.SetReadWriteTimeout(2);
  // The lambda holds the request by reference, so the thread has to be joined before the request
  // is destroyed.
  std::thread aborter([&request] {
    // Lets GetResponse reach its blocked read first, so that Abort interrupts a running exchange.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    request.Abort();
  });
  const auto t0 = std::chrono::steady_clock::now();
  try {
    request.GetResponse();
    ADD_FAILURE() << "no exception";
  } catch (const OperationCanceledException& e) {
    EXPECT_STREQ(e.what(), "Operation canceled");
  }
  aborter.join();
  // The expected time is the 0.3 second pause plus at most about the 2 second read time-out; the
  // wide bound leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  // Aborted for good.
  EXPECT_THROW(request.GetResponse(), OperationCanceledException);
}

// ---------------------------------------------------------------------------------------
// Proxies
// ---------------------------------------------------------------------------------------

TEST_F(HttpExchange, ConnectStepAsSent) {
  // The capturing server stands in for the proxy: it reads the CONNECT step and then the
  // request on the same connection.
  TCapturePeer proxy({"HTTP/1.1 200 Connection established\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                      "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"});
  // The address of the real peer, which is not reached here: the capturing server answers "ok"
  // where the peer's /hello would say "hello".
  const std::string target = "127.0.0.1:" + std::to_string(peer_->Port());
  TScHttpWebRequest request("http://" + target + "/hello");
  request.Proxy().Address = "127.0.0.1";
  request.Proxy().Port = proxy.Port();
  request.Proxy().Credentials().UserName = "pu";
  request.Proxy().Credentials().Password = "pp";
  request.SetUserAgent("ua");
  request.SetAccept("text/plain");
  request.Credentials().UserName = "user";
  request.Credentials().Password = "pass";
  EXPECT_EQ(request.GetResponse()->ReadAsString(), "ok");
  // The proxy lines are expected in the CONNECT step and again in the request sent through the
  // tunnel. The Port line carries the target's port, not the proxy's.
  const std::string proxyLines = "Proxy-Connection: keep-alive\r\nPort: " + std::to_string(peer_->Port()) +
                                 "\r\nProxy-Authorization: Basic cHU6cHA=\r\n";
  // The CONNECT step carries the proxy's credentials only; those for the target appear first in
  // the GET, after the tunnel is up.
  EXPECT_EQ(proxy.NextRequest(),
            "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n" + proxyLines + "User-Agent: ua\r\n\r\n");
  EXPECT_EQ(proxy.NextRequest(), "GET /hello HTTP/1.1\r\nHost: " + target + "\r\n" + proxyLines +
                                     "Authorization: Basic dXNlcjpwYXNz\r\nConnection: keep-alive\r\nAccept: text/plain\r\n"
                                     "User-Agent: ua\r\n\r\n");

  // A 407 to the CONNECT step goes to the status handling.
  TScHttpWebRequest refused("http://" + target + "/hello");
  refused.Proxy().Address = "127.0.0.1";
  refused.Proxy().Port = proxy.Port();
  // This takes the third scripted answer. The refusal of the tunnel is reported like any other
  // status failure, as an HttpException.
  EXPECT_EQ(Failure(refused).Code(), 407);
}

TEST_F(HttpExchange, ThroughTinyproxy) {
  if (access("/usr/bin/tinyproxy", X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
  sctest::TTempDir dir;
  const int port = sctest::FreeLoopbackPort();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before tinyproxy starts and reads it.
  std::ofstream(dir.File("tinyproxy.conf")) << "Port " << port
                                            << "\nListen 127.0.0.1\nTimeout 20\nMaxClients 8\nAllow 127.0.0.1\n"
                                               "LogLevel Critical\nBasicAuth pu pp\n";
  // The -d option keeps tinyproxy in the foreground, so the process started here is the proxy
  // itself and not a parent that exits. The port must be the one written to the configuration.
  sctest::TProxyProcess tinyproxy({"/usr/bin/tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")}, port);
  ASSERT_TRUE(tinyproxy.Ready());

  TScHttpWebRequest request(Url("/hello"));
  request.Proxy().Address = "127.0.0.1";
  request.Proxy().Port = port;
  request.Proxy().Credentials().UserName = "pu";
  request.Proxy().Credentials().Password = "pp";
  EXPECT_EQ(Body(request), "hello");

  // The same address through the same proxy, but without credentials. The 407 also shows that the
  // tunnel opened with credentials just before is not handed to a request that lacks them.
  TScHttpWebRequest anonymous(Url("/hello"));
  anonymous.Proxy().Address = "127.0.0.1";
  anonymous.Proxy().Port = port;
  EXPECT_EQ(Failure(anonymous).Code(), 407);
}

}  // namespace
}  // namespace kestro
