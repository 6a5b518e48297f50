// Python peers of the HTTP tests on the loopback, each a child process bounded in time
// (alarm) and stopped by its own pid:
//   TCapturePeer   a raw server: prints every request it reads as "REQ <hex>" and answers
//                  with the scripted responses in turn (the last one again and again).
//   TScenarioPeer  python3 http.server with an HTTP/1.1 handler: redirects, retries,
//                  status answers, cookies, accept counting and a Digest check on hashlib.
//   TRelayPeer     the relay of the HTTP tunnel, over an echo server.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/ScPeer.h"
#include "net/ScProxyFixtures.h"

namespace kestro::httptest {

// Responses: hex texts; one that starts with "close:" closes the connection after it, and
// "stall" answers nothing.
inline constexpr char kCaptureScript[] = R"PY(
import socket, sys, threading, signal, time
signal.alarm(60)
ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', 0))
ls.listen(8)
print(ls.getsockname()[1], flush=True)
responses = sys.argv[1:] or ['485454502f312e3120323030204f4b0d0a436f6e74656e742d4c656e6774683a20300d0a0d0a']
lock = threading.Lock()
state = {'n': 0, 'accepts': 0}
def take():
    with lock:
        i = min(state['n'], len(responses) - 1)
        state['n'] += 1
        return responses[i]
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
            body = b''
            lower = head.lower()
            if b'transfer-encoding: chunked' in lower:
                while True:
                    size_line = f.readline()
                    body += size_line
                    size = int(size_line.split(b';')[0].strip() or b'0', 16)
                    if size == 0:
                        while True:
                            t = f.readline()
                            body += t
                            if t in (b'\r\n', b''):
                                break
                        break
                    body += f.read(size + 2)
            else:
                for line in head.split(b'\r\n'):
                    if line.lower().startswith(b'content-length:'):
                        body = f.read(int(line.split(b':', 1)[1]))
            with lock:
                print('REQ ' + (head + body).hex(), flush=True)
            r = take()
            if r == 'stall':
                time.sleep(30)
                return
            close = r.startswith('close:')
            c.sendall(bytes.fromhex(r[6:] if close else r))
            if close:
                c.shutdown(socket.SHUT_RDWR)
                return
    except OSError:
        pass
    finally:
        c.close()
while True:
    c, _ = ls.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

inline constexpr char kScenarioScript[] = R"PY(
import hashlib, re, signal, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs
signal.alarm(90)
lock = threading.Lock()
seen = {}
HASHES = {'MD5': hashlib.md5, 'SHA-256': hashlib.sha256,
          'SHA-512-256': lambda b: hashlib.new('sha512_256', b)}
class Server(ThreadingHTTPServer):
    daemon_threads = True
    accepts = 0
    def get_request(self):
        r = super().get_request()
        with lock:
            Server.accepts += 1
        return r
class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a):
        pass
    def answer(self, code, body=b'', headers=(), reason=None):
        self.send_response(code, reason)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)
    def body(self):
        if 'chunked' in self.headers.get('Transfer-Encoding', ''):
            data = b''
            while True:
                size = int(self.rfile.readline().split(b';')[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b'\r\n', b''):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        n = int(self.headers.get('Content-Length', '0'))
        return self.rfile.read(n) if n else b''
    def once(self, key):
        with lock:
            seen[key] = seen.get(key, 0) + 1
            return seen[key]
    def digest(self, q):
        alg = q.get('alg', [''])[0]
        realm, nonce, user, password = 'kestro@test', 'n0nce42', 'Mufasa', 'Circle Of Life'
        userhash = q.get('userhash', ['0'])[0] == '1'
        qop = q.get('qop', ['auth'])[0]
        scheme = q.get('scheme', ['Digest'])[0]
        auth = self.headers.get('Authorization', '')
        if not auth.startswith('Digest '):
            ch = f'{scheme} realm="{realm}", qop="{qop}", nonce="{nonce}"'
            if alg:
                ch += f', algorithm={alg}'
            if q.get('opaque', ['1'])[0] == '1':
                ch += ', opaque="0paque"'
            if userhash:
                ch += ', userhash=true'
            return self.answer(401, b'who are you', [('WWW-Authenticate', ch)])
        p = dict((m[0], m[1] if m[1] else m[2]) for m in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', auth[7:]))
        H = lambda s: HASHES[(alg or 'MD5').upper()](s.encode()).hexdigest()
        ok = p.get('username') == (H(f'{user}:{realm}') if userhash else user)
        ok = ok and p.get('uri') == self.path and p.get('realm') == realm and p.get('nonce') == nonce
        ok = ok and p.get('algorithm', '') == alg
        ha1 = H(f'{user}:{realm}:{password}')
        ha2 = H(f'{self.command}:{p.get("uri")}')
        want = H(f'{ha1}:{nonce}:{p.get("nc")}:{p.get("cnonce")}:{p.get("qop")}:{ha2}')
        if ok and p.get('response') == want:
            return self.answer(200, auth.encode())
        return self.answer(403, b'bad digest')
    def handle_any(self):
        u = urlsplit(self.path)
        q = parse_qs(u.query)
        arg = lambda k, d='': q.get(k, [d])[0]
        body = self.body() if self.command in ('POST', 'PUT', 'PATCH', 'DELETE', 'OPTIONS') else b''
        p = u.path
        if p == '/hello':
            return self.answer(200, b'hello')
        if p == '/echo':
            return self.answer(200, self.command.encode() + b' ' + body)
        if p == '/accepts':
            return self.answer(200, str(Server.accepts).encode())
        if p == '/big':
            return self.answer(200, b'x' * int(arg('n', '100000')))
        if p == '/headers':
            return self.answer(200, str(self.headers).encode())
        if p == '/redirect':
            hs = [('Location', arg('to', '/hello'))]
            if arg('cookie'):
                hs.append(('Set-Cookie', arg('cookie')))
            return self.answer(int(arg('code', '302')), b'', hs)
        if p == '/self':
            return self.answer(302, b'', [('Location', 'http://' + self.headers['Host'] + self.path)])
        if p == '/loop':
            n = int(arg('n', '0'))
            return self.answer(302, b'', [('Location', f'/loop?n={n + 1}')])
        if p == '/status':
            return self.answer(int(arg('code', '404')), arg('body').encode(), reason=arg('reason') or None)
        if p == '/retry':
            code = int(arg('code', '503'))
            if self.once(arg('key')) <= int(arg('times', '1')):
                hs = [('Retry-After', arg('ra'))] if arg('ra') else []
                return self.answer(code, b'busy', hs)
            return self.answer(200, b'done after retry')
        if p == '/digest':
            return self.digest(q)
        return self.answer(404, b'no such path')
    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = do_PATCH = do_OPTIONS = handle_any
s = Server(('127.0.0.1', 0), Handler)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

// The relay script's stand-in: the actions c, t, r, w, s, l and x over real TCP connections
// to an echo server of its own. Prints "<relay port> <echo port>" first. /ctl?action=X&
// reply=R&times=N makes the next N replies to X one of: er (ER: and a text), garbage,
// short, none (the connection is closed unanswered), bad (a "t" payload that is no number);
// /ctl?keepalive=S sets the seconds of the "t" reply;
// /log answers the requests so far (one line each: method, path, Content-Length,
// Cache-Control, Pragma, Authorization, Content-Type) and forgets them.
inline constexpr char kRelayScript[] = R"PY(
import select, signal, socket, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs
signal.alarm(120)
lock = threading.Lock()
log, faults, tunnels, by_id = [], {}, {}, {}
registered = threading.Condition(lock)
state = {'next': 7, 'keepalive': 20}
echo = socket.socket()
echo.bind(('127.0.0.1', 0))
echo.listen(8)
def echo_loop():
    while True:
        c, _ = echo.accept()
        def run(c=c):
            try:
                while True:
                    d = c.recv(65536)
                    if not d:
                        break
                    c.sendall(d)
            except OSError:
                pass
        threading.Thread(target=run, daemon=True).start()
threading.Thread(target=echo_loop, daemon=True).start()
class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a):
        pass
    def reply(self, body, code=200):
        self.send_response(code)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def handle_any(self):
        u = urlsplit(self.path)
        q = {k: v[0] for k, v in parse_qs(u.query).items()}
        n = int(self.headers.get('Content-Length', '0') or 0)
        body = self.rfile.read(n) if n else b''
        if u.path == '/ctl':
            with lock:
                if 'keepalive' in q:
                    state['keepalive'] = int(q['keepalive'])
                if 'action' in q:
                    faults[q['action']] = [q['reply'], int(q.get('times', '1'))]
            return self.reply(b'done')
        if u.path == '/log':
            with lock:
                text = '\n'.join(log)
                log.clear()
            return self.reply(text.encode())
        a = q.get('a', '')
        h = self.headers
        with lock:
            log.append(' '.join([self.command, self.path, str(n), h.get('Cache-Control', '-'), h.get('Pragma', '-'),
                                 h.get('Authorization', '-'), h.get('Content-Type', '-')]))
            fault = None
            if a in faults and faults[a][1] > 0:
                faults[a][1] -= 1
                fault = faults[a][0]
        if fault == 'none':
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if fault == 'er':
            return self.reply(b'ER:relay says no')
        if fault == 'garbage':
            return self.reply(b'XYZwhat is this')
        if fault == 'short':
            return self.reply(b'O')
        if a == 'c':
            if q.get('s') != '127.0.0.1':  # loopback only, no name lookups
                return self.reply(b'ER:host refused')
            s = socket.create_connection((q['s'], int(q['p'])))
            with lock:
                port = state['next']
                state['next'] += 1
                tunnels[port] = s
                by_id[q['id']] = port
                registered.notify_all()
            return self.reply(b'OK:')
        if a == 't':
            with lock:
                # A test may overtake the connect it follows.
                registered.wait_for(lambda: q.get('id') in by_id, 2)
                port = by_id.get(q.get('id'))
                ka = state['keepalive']
            if port is None:
                return self.reply(b'ER:no such tunnel')
            if fault == 'bad':
                return self.reply(b'OK:seven\n20\n')
            return self.reply(b'OK:%d\n%d\n' % (port, ka))
        s = tunnels.get(int(q.get('port', '0')))
        if s is None:
            return self.reply(b'ER:no tunnel on that port')
        if a == 'w':
            s.sendall(body)
            return self.reply(b'OK:')
        if a == 'r':
            data = b''
            if select.select([s], [], [], 5)[0]:
                time.sleep(0.05)
                data = s.recv(1 << 22)
            return self.reply(b'OK:' + data)
        if a == 's':
            ready = select.select([s], [], [], 0.3)[0]
            return self.reply(b'OK:' if ready else b'NO:')
        if a == 'l':
            return self.reply(b'OK:')
        if a == 'x':
            s.close()
            with lock:
                tunnels.pop(int(q['port']), None)
            return self.reply(b'OK:')
        return self.reply(b'ER:unknown action')
    do_GET = do_POST = handle_any
srv = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
srv.daemon_threads = True
if len(sys.argv) > 2:  # certificate and key: the relay speaks https
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_3
    context.set_ciphers('ECDHE+AESGCM:ECDHE+CHACHA20')
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    srv.socket = context.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], echo.getsockname()[1], flush=True)
srv.serve_forever()
)PY";

// A child process whose first printed line is its port, with the URLs it serves.
class TPyServer : public sctest::TPyPeer {
 public:
  using TPyPeer::TPyPeer;
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }
};

inline std::string FromHex(const std::string& hex) {
  std::string s;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return s;
}

class TCapturePeer : public TPyServer {
 public:
  // Responses as plain texts; prefix "close:" to close after one; "stall" answers nothing.
  explicit TCapturePeer(const std::vector<std::string>& responses = {}) : TPyServer(kCaptureScript, Hexed(responses)) {}
  // The next request as read, bytes as sent.
  std::string NextRequest() {
    const std::string line = ReadLine();
    return line.rfind("REQ ", 0) == 0 ? FromHex(line.substr(4)) : std::string();
  }

 private:
  static std::vector<std::string> Hexed(const std::vector<std::string>& responses) {
    std::vector<std::string> out;
    for (const std::string& r : responses)
      out.push_back(r == "stall"                  ? r
                    : r.rfind("close:", 0) == 0 ? "close:" + sctest::HexOf(r.substr(6))
                                                : sctest::HexOf(r));
    return out;
  }
};

class TScenarioPeer : public TPyServer {
 public:
  TScenarioPeer() : TPyServer(kScenarioScript, {}) {}
};

class TRelayPeer : public TPyServer {
 public:
  // With a certificate and its key the relay is an https server.
  explicit TRelayPeer(const std::vector<std::string>& certificateAndKey = {})
      : TPyServer(kRelayScript, certificateAndKey) {}
  int EchoPort() const {
    const size_t blank = FirstLine().find(' ');
    return blank == std::string::npos ? 0 : std::stoi(FirstLine().substr(blank + 1));
  }
};

}  // namespace kestro::httptest
