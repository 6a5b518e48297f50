// WebSocket peers for the client tests, each a Python process on a free loopback port,
// bounded in time (alarm) and stopped by its own pid:
//   - TWsServer::Echo: a python3-websockets server that echoes every message and obeys a
//     few text commands ("close:<code>", "drop", "ping:<payload>", "stop-pongs");
//   - TWsServer::Raw: a socket server that answers the handshake as told and then runs
//     scripted steps (raw frames written, client frames read and printed), for the answers a
//     conforming server never gives.
// Both print one line per event on stdout, read by ReadLine.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/ScPeer.h"

namespace kestro::wstest {

// argv: mode ("echo"), then options: "subprotocol=<name>", "ssl=<cert>,<key>".
// Lines: "port <n>", "open <count> <key>", "closed <code> <reason>" (the close the client sent, as websockets read it; 1006 when
// the connection failed, e.g. on a protocol error), "reply <code>" (the client's answer to a
// server close), "pong <payload>", "error <text>".
inline constexpr char kEchoServer[] = R"PY(
import asyncio, signal, ssl, sys
import websockets
signal.alarm(90)
opts = dict(a.split('=', 1) for a in sys.argv[2:])
count = 0
answer_pings = True
def log(*a):
    print(*a, flush=True)

async def handler(ws, path=None):
    global count, answer_pings
    count += 1
    log('open', count, ws.request_headers.get('Sec-WebSocket-Key'))
    try:
        async for m in ws:
            if isinstance(m, str) and m.startswith('close:'):
                code = int(m[6:])
                await ws.close(code, 'bye')
                log('reply', ws.close_code)
                return
            if m == 'drop':
                ws.transport.abort()
                return
            if isinstance(m, str) and m.startswith('ping:'):
                waiter = await ws.ping(m[5:].encode())
                await asyncio.wait_for(waiter, 10)
                log('pong', m[5:])
                continue
            if m == 'stop-pongs':
                answer_pings = False
            await ws.send(m)
    except websockets.ConnectionClosed:
        pass
    log('closed', ws.close_code, ws.close_reason)

class Protocol(websockets.WebSocketServerProtocol):
    async def pong(self, data=b''):
        if answer_pings:
            await super().pong(data)

async def main():
    kw = dict(ping_interval=None, create_protocol=Protocol, max_size=2**24)
    if 'subprotocol' in opts:
        kw['subprotocols'] = [opts['subprotocol']]
    if 'ssl' in opts:
        cert, key = opts['ssl'].split(',')
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.maximum_version = ssl.TLSVersion.TLSv1_3
        ctx.set_ciphers('ECDHE+AESGCM:ECDHE+CHACHA20')
        ctx.load_cert_chain(cert, key)
        kw['ssl'] = ctx
    async with websockets.serve(handler, '127.0.0.1', 0, **kw) as server:
        log('port', server.sockets[0].getsockname()[1])
        await asyncio.Future()

asyncio.run(main())
)PY";

// argv: the handshake variant, then steps.
// Variants: "ok" (101 with the right accept), "200", "noupgrade", "noconnection",
// "noaccept", "badaccept", "caseaccept" (the accept with its letter case swapped),
// "mixed" ('Upgrade: WebSocket', 'Connection: keep-alive, Upgrade'), "protocol" (adds
// "Sec-WebSocket-Protocol: chat"), "extension" (adds "Sec-WebSocket-Extensions: x-ext").
// Steps: "w:<hex>" writes bytes, "rf" reads one client frame and prints
// "frame <opcode> <fin> <payload hex> <masked>", "sleep:<s>", "close", "drain" (prints the
// frames until the client closes the connection, then "eof"), "rb:<n>" (reads n bytes of
// whatever the client sends and prints "read <n>"), "reset" (closes with a reset, leaving
// what the client still sends unread; prints "reset").
// Lines: "port <n>", "req <request line or header line>" for each line of the request,
// "reqend", "frame ...", "read <n>", "reset", "eof".
inline constexpr char kRawServer[] = R"PY(
import base64, hashlib, signal, socket, struct, sys, time
signal.alarm(60)
def log(*a):
    print(*a, flush=True)
variant = sys.argv[1]
ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
ls.bind(('127.0.0.1', 0))
ls.listen(4)
log('port', ls.getsockname()[1])
c, _ = ls.accept()
def read_exact(n):
    b = b''
    while len(b) < n:
        d = c.recv(n - len(b))
        if not d:
            raise EOFError
        b += d
    return b
def read_frame():
    h = read_exact(2)
    n = h[1] & 0x7F
    if n == 126:
        n = int.from_bytes(read_exact(2), 'big')
    elif n == 127:
        n = int.from_bytes(read_exact(8), 'big')
    masked = bool(h[1] & 0x80)
    key = read_exact(4) if masked else b'\0\0\0\0'
    data = bytes(b ^ key[i % 4] for i, b in enumerate(read_exact(n)))
    return 'frame %d %d %s %d' % (h[0] & 0x0F, h[0] >> 7, data.hex() or '-', masked)
req = b''
while not req.endswith(b'\r\n\r\n'):
    d = c.recv(1)
    if not d:
        break
    req += d
key = ''
for line in req.decode().split('\r\n'):
    if line:
        log('req', line)
    if line.lower().startswith('sec-websocket-key:'):
        key = line.split(':', 1)[1].strip()
log('reqend')
accept = base64.b64encode(hashlib.sha1((key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').encode()).digest()).decode()
upgrade, connection = 'Upgrade: websocket', 'Connection: Upgrade'
extra = []
if variant == 'badaccept':
    accept = base64.b64encode(b'x' * 20).decode()
elif variant == 'caseaccept':
    accept = accept.swapcase()
elif variant == 'mixed':
    upgrade, connection = 'Upgrade: WebSocket', 'Connection: keep-alive, Upgrade'
elif variant == 'protocol':
    extra.append('Sec-WebSocket-Protocol: chat')
elif variant == 'extension':
    extra.append('Sec-WebSocket-Extensions: x-ext')
lines = ['HTTP/1.1 101 Switching Protocols']
if variant == '200':
    lines = ['HTTP/1.1 200 OK', 'Content-Length: 2']
else:
    if variant != 'noupgrade':
        lines.append(upgrade)
    if variant != 'noconnection':
        lines.append(connection)
    if variant != 'noaccept':
        lines.append('Sec-WebSocket-Accept: ' + accept)
lines += extra
c.sendall(('\r\n'.join(lines) + '\r\n\r\n' + ('ok' if variant == '200' else '')).encode())
try:
    for step in sys.argv[2:]:
        kind, _, arg = step.partition(':')
        if kind == 'w':
            c.sendall(bytes.fromhex(arg))
        elif kind == 'rf':
            log(read_frame())
        elif kind == 'sleep':
            time.sleep(float(arg))
        elif kind == 'close':
            c.close()
            c = None
            break
        elif kind == 'rb':
            read_exact(int(arg))
            log('read', arg)
        elif kind == 'reset':
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            c.close()
            c = None
            log('reset')
            break
        elif kind == 'drain':
            while True:
                log(read_frame())
except (EOFError, OSError):
    log('eof')
if c is not None:
    c.settimeout(10)
    try:
        while c.recv(4096):
            pass
    except OSError:
        pass
)PY";

class TWsServer {
 public:
  static TWsServer Echo(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "echo");
    return TWsServer(kEchoServer, options);
  }
  static TWsServer Raw(const std::string& variant, std::vector<std::string> steps = {}) {
    steps.insert(steps.begin(), variant);
    return TWsServer(kRawServer, steps);
  }

  // python3-websockets is Debian's, beside /usr/bin/python3.
  TWsServer(const char* script, const std::vector<std::string>& args) : child_(script, args, "/usr/bin/python3") {
    const std::string first = ReadLine(20000);
    if (first.rfind("port ", 0) == 0) port_ = std::stoi(first.substr(5));
  }
  TWsServer(TWsServer&& other) noexcept = default;
  TWsServer(const TWsServer&) = delete;
  TWsServer& operator=(const TWsServer&) = delete;

  int Port() const { return port_; }
  std::string Uri(const std::string& path = "/") const { return "ws://127.0.0.1:" + std::to_string(port_) + path; }

  // The next line printed, or empty after timeoutMs or at the end of the output.
  std::string ReadLine(int timeoutMs = 10000) {
    std::string line;
    if (!child_.NextLine(timeoutMs, line)) return "";
    lines_.push_back(line);
    return line;
  }
  // Lines until one starts with prefix (that one is returned), or empty.
  std::string ReadUntil(const std::string& prefix, int timeoutMs = 10000) {
    while (true) {
      std::string line = ReadLine(timeoutMs);
      if (line.empty() || line.rfind(prefix, 0) == 0) return line;
    }
  }

  // Every line read so far.
  const std::vector<std::string>& Lines() const { return lines_; }

  void Stop() { child_.Stop(); }

 private:
  sctest::TPythonLines child_;
  int port_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace kestro::wstest
