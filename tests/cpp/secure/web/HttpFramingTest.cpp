// Where a response begins and ends, against a raw Python server on the loopback whose
// answers break the framing on purpose: interim answers before the final one, bodies cut
// short, status lines and lengths that are not what HTTP allows, and answers that stall.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "HttpPeers.h"
#include "common/Elapsed.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/web/CRHttp.h"

namespace kestro {
namespace {

// Each request's path picks the answer; every answer with a body carries the request
// target in it, so a test sees whose answer it got. /accepts answers the connections
// accepted so far. Bounded by alarm; the fixture stops it by its pid.
constexpr char kFramingScript[] = R"PY(
import socket, sys, threading, signal, time
from urllib.parse import urlsplit, parse_qs
signal.alarm(120)
ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', 0))
ls.listen(16)
print(ls.getsockname()[1], flush=True)
lock = threading.Lock()
accepts = [0]
def answer(body, extra=b''):
    return b'HTTP/1.1 200 OK\r\n' + extra + b'Content-Length: ' + str(len(body)).encode() + b'\r\n\r\n' + body
def serve(c):
    f = c.makefile('rb')
    try:
        while True:
            head = b''
            while not head.endswith(b'\r\n\r\n'):
                line = f.readline()
                if not line:
                    return
                head += line
            target = head.split(b' ')[1].decode()
            u = urlsplit(target)
            q = parse_qs(u.query)
            arg = lambda k, d='': q.get(k, [d])[0]
            p = u.path
            if p == '/accepts':
                with lock:
                    c.sendall(answer(str(accepts[0]).encode()))
            elif p == '/info1xx':
                c.sendall(b'HTTP/1.1 100 Continue\r\n\r\n'
                          b'HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n' +
                          answer(target.encode(), b'X-Final: yes\r\n'))
            elif p == '/short':
                n, of = int(arg('n')), int(arg('of'))
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: ' + str(of).encode() + b'\r\n\r\n' + b's' * n)
                if arg('then') == 'stall':
                    time.sleep(30)
                c.shutdown(socket.SHUT_RDWR)
                return
            elif p == '/raw':
                c.sendall(bytes.fromhex(arg('hex')))
                c.shutdown(socket.SHUT_RDWR)
                return
            elif p == '/stall':
                time.sleep(30)
                return
            elif p == '/slow':
                time.sleep(float(arg('delay', '1')))
                c.sendall(answer(target.encode()))
            elif p == '/request':
                c.sendall(answer(head))
            else:
                c.sendall(answer(target.encode()))
    except OSError:
        pass
    finally:
        c.close()
while True:
    c, _ = ls.accept()
    with lock:
        accepts[0] += 1
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

class HttpFraming : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new httptest::TPyServer(kFramingScript, {}); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  static std::string Url(const std::string& path) { return peer_->Url(path); }
  // The body of a GET; pooled in the group when one is given.
  static AnsiString Get(const std::string& path, const char* group = "") {
    TScHttpWebRequest request(Url(path));
    request.SetConnectionGroupName(group);
    return request.GetResponse()->ReadAsString();
  }
  static int Accepts() { return std::stoi(Get("/accepts")); }
  // The message of the HttpException that fn raises.
  template <class F>
  static std::string HttpError(F fn) {
    try {
      fn();
    } catch (const HttpException& e) {
      return e.Message();
    }
    return "no HttpException";
  }

  static httptest::TPyServer* peer_;
};

httptest::TPyServer* HttpFraming::peer_ = nullptr;

TEST_F(HttpFraming, InterimAnswersAreReadPastToTheFinalOne) {
  ASSERT_GT(peer_->Port(), 0);
  const int before = Accepts();
  {
    TScHttpWebRequest request(Url("/info1xx"));
    request.SetConnectionGroupName("interim");
    std::unique_ptr<TScHttpWebResponse> response = request.GetResponse();
    EXPECT_EQ(response->StatusCode(), scOK);
    EXPECT_EQ(response->GetHeader("X-Final"), "yes");
    EXPECT_EQ(response->Headers().IndexOf("Link"), -1);  // the 103's fields are not the answer's
    EXPECT_EQ(response->ReadAsString(), "/info1xx");
  }
  // The next requests of the pool group get their own answers on the same connection.
  EXPECT_EQ(Get("/data?n=5", "interim"), "/data?n=5");
  EXPECT_EQ(Get("/data?n=6", "interim"), "/data?n=6");
  EXPECT_EQ(Accepts() - before, 2);  // the pooled one and the /accepts request's own
}

TEST_F(HttpFraming, ABodyShorterThanItsLengthIsAnError) {
  struct {
    int sent;
    int length;
  } const cases[] = {{0, 10}, {500, 1000}, {100000, 200000}, {999, 1000}};
  for (const auto& c : cases) {
    const std::string path = "/short?n=" + std::to_string(c.sent) + "&of=" + std::to_string(c.length);
    SCOPED_TRACE(path);
    for (const char* read : {"string", "stream"}) {
      TScHttpWebRequest request(Url(path));
      request.SetConnectionGroupName("short");
      std::unique_ptr<TScHttpWebResponse> response = request.GetResponse();
      EXPECT_EQ(response->StatusCode(), scOK);
      const std::string message = HttpError([&] {
        if (std::string(read) == "string") {
          response->ReadAsString();
        } else {
          TMemoryStream stream;
          response->ReadToStream(&stream);
        }
      });
      EXPECT_EQ(message, "Protocol error: the body ended after " + std::to_string(c.sent) + " of " +
                             std::to_string(c.length) + " bytes")
          << read;
    }
  }
  // The group goes on with a connection that works.
  EXPECT_EQ(Get("/after", "short"), "/after");
}

TEST_F(HttpFraming, ABodyThatStallsLeavesThePool) {
  const int before = Accepts();
  {
    TScHttpWebRequest request(Url("/short?n=500&of=1000&then=stall"));
    request.SetConnectionGroupName("stalled");
    request.SetReadWriteTimeout(1);
    std::unique_ptr<TScHttpWebResponse> response = request.GetResponse();
    EXPECT_EQ(HttpError([&] { response->ReadAsString(); }), "Protocol error: the body ended after 500 of 1000 bytes");
  }
  // The stalled connection is not lent again: the next request of the group gets its own
  // answer on a new one.
  EXPECT_EQ(Get("/next", "stalled"), "/next");
  EXPECT_EQ(Accepts() - before, 3);
}

TEST_F(HttpFraming, ReadWriteTimeoutBoundsEachWait) {
  struct {
    std::string path;
    int timeout;
    int64_t upload;  // a body the server never reads: the write waits
  } const cases[] = {
      {"/stall", 1, 0},
      {"/stall", 2, 0},
      {"/slow?delay=8", 2, 0},
      {"/short?n=10&of=20&then=stall", 1, 0},
      {"/stall", 1, 64 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.timeout) + " " + std::to_string(c.upload));
    TScHttpWebRequest request(Url(c.path));
    request.SetReadWriteTimeout(c.timeout);
    if (c.upload > 0) {
      request.SetMethod(rmPOST);
      request.SetContentLength(c.upload);
      request.WriteBuffer(TBytes(static_cast<size_t>(c.upload), 'u'));
    }
    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    try {
      request.GetResponse()->ReadAsString();
    } catch (const Exception&) {
      failed = true;
    }
    const double seconds = SecondsSince(start);
    EXPECT_TRUE(failed);
    EXPECT_GE(seconds, 0.9 * c.timeout);
    EXPECT_LE(seconds, 1.5 * c.timeout);
  }
  // An answer inside the time is read whole.
  TScHttpWebRequest request(Url("/slow?delay=0.5"));
  request.SetReadWriteTimeout(2);
  EXPECT_EQ(request.GetResponse()->ReadAsString(), "/slow?delay=0.5");
}

TEST_F(HttpFraming, StatusLinesAndLengthsThatAreNotHttpAreRefused) {
  struct {
    std::string answer;
    const char* error;  // nullptr: read with the status and body below
    int status;
    const char* body;
  } const cases[] = {
      {"HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\nok", "Protocol error: invalid status line \"HTTP/1.1 abc OK\"", 0, nullptr},
      {"HTTP/1.1 -200 OK\r\nContent-Length: 2\r\n\r\nok", "Protocol error: invalid status line \"HTTP/1.1 -200 OK\"", 0, nullptr},
      {"HTTP/1.1 200000 OK\r\nContent-Length: 2\r\n\r\nok",
       "Protocol error: invalid status line \"HTTP/1.1 200000 OK\"", 0, nullptr},
      {"HTTP/1.1 20 OK\r\nContent-Length: 2\r\n\r\nok", "Protocol error: invalid status line \"HTTP/1.1 20 OK\"", 0, nullptr},
      {"HTTP/1.1\r\nContent-Length: 2\r\n\r\nok", "Protocol error: invalid status line \"HTTP/1.1\"", 0, nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nokk",
       "Protocol error: message length is invalid", 0, nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nokk", "Protocol error: message length is invalid", 0, nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\nok", "Protocol error: message length is invalid", 0, nullptr},
      // A switch to another protocol that the request did not ask for.
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n",
       "Protocol error: a switch of protocols that the request did not ask for", 0, nullptr},
      // What HTTP allows.
      {"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", nullptr, 200, "ok"},
      {"HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nok", nullptr, 200, "ok"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", nullptr, 200, "ok"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", nullptr, 200, "ok"},
      {"HTTP/1.1 299 Whatever it is\r\nContent-Length: 2\r\n\r\nok", nullptr, 299, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TScHttpWebRequest request(Url("/raw?hex=" + sctest::HexOf(c.answer)));
    if (c.error != nullptr) {
      EXPECT_EQ(HttpError([&] { request.GetResponse()->ReadAsString(); }), c.error);
      continue;
    }
    std::unique_ptr<TScHttpWebResponse> response = request.GetResponse();
    EXPECT_EQ(response->StatusNumber(), c.status);
    EXPECT_EQ(response->ReadAsString(), c.body);
  }
}

TEST_F(HttpFraming, WhatIsSentIsWhatHttpAllows) {
  // The fragment stays with the client.
  EXPECT_EQ(Get("/a?q=1#frag"), "/a?q=1");
  EXPECT_EQ(Get("/b#x"), "/b");
  // A header name that is no token is refused before anything is sent.
  for (const char* name : {"a b", "a:b", "x\"y", "tab\tname", "(c)", "caf\xc3\xa9"}) {
    SCOPED_TRACE(name);
    TScHttpWebRequest request(Url("/request"));
    request.Headers().Add(name, "v");
    EXPECT_EQ(HttpError([&] { request.GetResponse(); }), std::string("Invalid HTTP header name \"") + name + "\"");
  }
  TScHttpWebRequest request(Url("/request"));
  request.Headers().Add("X-Token_1.2~!#$%&'*+^`|", "v");
  EXPECT_NE(request.GetResponse()->ReadAsString().find("X-Token_1.2~!#$%&'*+^`|: v\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kestro
