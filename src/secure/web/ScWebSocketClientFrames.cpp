/*
 * Translates between WebSocket frames and bytes, and between close statuses or frame types and
 * their wire numbers. On the way out, BuildFrame lays a whole masked frame into the send buffer
 * and leaves its length in write_pos_ for the code that writes it. On the way in, ReadFrame parses
 * from the receive buffer, which EnsureData fills from the connection and CompactReadBuffer tidies
 * after each complete frame. The unread bytes lie between read_pos_ and end_pos_ and survive from
 * call to call, so a frame may arrive in pieces. There is no locking here.
 */
#include "secure/web/ScWebSocketClientFrames.h"

#include <algorithm>
#include <cstring>

#include "net/CRVioChannel.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Units.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

namespace {

void RegisterWebSocketExceptions() {
  RegisterExceptionClass<WebSocketException>();
  RegisterExceptionClass<EWebSocketFrameTooBig>();
}

struct TCloseCodeEntry {
  TScWebSocketCloseStatus status;
  int32_t code;
};

// Searched from the top in both directions. 1005, 1006 and 1015 have a status although
// CloseCodeMaySend refuses them for the wire.
constexpr TCloseCodeEntry kCloseCodes[] = {
    {csNormalClosure, 1000},      {csEndpointUnavailable, 1001}, {csProtocolError, 1002},
    {csUnsupportedData, 1003},    {csEmpty, 1005},               {csAbnormalClosure, 1006},
    {csInvalidPayloadData, 1007}, {csPolicyViolation, 1008},     {csMessageTooBig, 1009},
    {csMandatoryExtension, 1010}, {csInternalServerError, 1011}, {csTLSHandshakeError, 1015},
    {csUnknown, 0},
};

constexpr char SWSConnectionClosed[] =
    "Error on data reading from the connection: \r\nAn existing connection was forcibly closed";

// Indexed by the numeric value of TScWebSocketFrameType, so the order must follow the enumerators:
// ftPong, the last, gives 10.
constexpr uint8_t kOpcodes[] = {0, 1, 2, 8, 9, 10};

// FIN and mask share a value but sit in different bytes: FIN in the first, the mask bit in the
// second beside the length.
constexpr uint8_t kFinBit = 0x80;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kOpcodeMask = 0x0F;
constexpr uint8_t kLengthMask = 0x7F;
// 126 and 127 in the length field announce a 16-bit or 64-bit length after it, which is why 125 is
// the largest length stored directly.
constexpr uint8_t kLength16 = 126;
constexpr uint8_t kLength64 = 127;
constexpr int32_t kMaxLength7 = 125;
constexpr int32_t kMaxLength16 = 65535;
constexpr int32_t kMaskKeySize = 4;

[[noreturn]] void RaiseFrameTooBig() {
  throw EWebSocketFrameTooBig(Format(SWSFrameTooBig, {TScWebSocketFrameCodec::MaxFramePayload}));
}

}  // namespace

KESTRO_UNIT("ScWebSocketClient", uoScWebSocketClient, RegisterWebSocketExceptions, nullptr);

int32_t CloseStatusToCode(TScWebSocketCloseStatus status) {
  for (const TCloseCodeEntry& entry : kCloseCodes) {
    if (entry.status == status) return entry.code;
  }
  return 0;
}

// A code outside the table, such as 4000, becomes csUnknown, and CloseStatusToCode turns that into
// 0, so the number itself does not survive the round trip.
TScWebSocketCloseStatus CloseStatusFromCode(int32_t code) {
  for (const TCloseCodeEntry& entry : kCloseCodes) {
    if (entry.code == code) return entry.status;
  }
  return csUnknown;
}

bool CloseCodeMaySend(int32_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) || (code >= 3000 && code <= 4999);
}

uint8_t FrameTypeToOpcode(TScWebSocketFrameType type) {
  if (type > ftPong) throw WebSocketException(Format(SWSInvalidInputArg, {"FrameType"}));
  return kOpcodes[type];
}

// The reserved opcodes 3 to 7 and 11 to 15 match no entry and raise.
TScWebSocketFrameType FrameTypeFromOpcode(uint8_t opcode) {
  for (uint8_t i = 0; i < sizeof(kOpcodes); ++i) {
    if (kOpcodes[i] == opcode) return static_cast<TScWebSocketFrameType>(i);
  }
  throw WebSocketException(SWSInvalidFrameType);
}

// --- TScWebSocketFrameCodec -------------------------------------------------------------------

TScWebSocketFrameCodec::TScWebSocketFrameCodec()
    : send_buffer_(InitialSendBufferSize), receive_buffer_(InitialReceiveBufferSize) {}

// Uses the shortest length form that fits: 126 payload bytes take a 4-byte header and a 4-byte
// key, 134 bytes in all. The send buffer grows but never shrinks, so write_pos_, not its size,
// tells where the frame ends.
void TScWebSocketFrameCodec::BuildFrame(const uint8_t* data, int32_t count, TScWebSocketFrameType frameType,
                                        bool fin, IScRandom& random) {
  if (count < 0 || (count > 0 && data == nullptr)) throw WebSocketException(Format(SWSInvalidInputArg, {"Data"}));
  const int32_t header = count <= kMaxLength7 ? 2 : (count <= kMaxLength16 ? 4 : 10);
  const size_t total = static_cast<size_t>(header) + kMaskKeySize + static_cast<size_t>(count);
  if (send_buffer_.size() < total) send_buffer_.resize(total);

  uint8_t* p = send_buffer_.data();
  p[0] = static_cast<uint8_t>(FrameTypeToOpcode(frameType) | (fin ? kFinBit : 0));
  if (header == 2) {
    p[1] = static_cast<uint8_t>(kMaskBit | count);
  } else if (header == 4) {
    p[1] = kMaskBit | kLength16;
    StoreBE16(p + 2, static_cast<uint16_t>(count));
  } else {
    p[1] = kMaskBit | kLength64;
    // count is a 32-bit value, so the upper half of the 64-bit length is zero.
    StoreBE32(p + 2, 0);
    StoreBE32(p + 6, static_cast<uint32_t>(count));
  }
  uint8_t* key = p + header;
  // Every frame gets a fresh key, as RFC 6455 demands of a client.
  random.Random(key, kMaskKeySize);
  uint8_t* out = key + kMaskKeySize;
  for (int32_t i = 0; i < count; ++i) out[i] = data[i] ^ key[i & 3];
  write_pos_ = static_cast<int32_t>(total);
}

// Makes count unread bytes available at read_pos_ without moving it. False means that they have
// not all come yet; those that have stay buffered. A nil connection limits it to what is buffered
// already.
bool TScWebSocketFrameCodec::EnsureData(TCRWebHandler* connection, int32_t count) {
  const int64_t needed = static_cast<int64_t>(read_pos_) + count;
  if (static_cast<int64_t>(receive_buffer_.size()) < needed) {
    const int64_t grown = static_cast<int64_t>(receive_buffer_.size()) + ReceiveBufferStep;
    // Growing may move the buffer, so callers must take pointers into it only after this call. It
    // also leaves room above zero in the loop below, since end_pos_ is then still short of needed.
    receive_buffer_.resize(static_cast<size_t>(std::max(needed, grown)));
  }
  while (end_pos_ - read_pos_ < count) {
    if (connection == nullptr || !connection->WaitForData(0)) return false;
    int32_t room = static_cast<int32_t>(receive_buffer_.size()) - end_pos_;
    // Bytes the connection has buffered already are taken alone: asking for more would
    // make it read the transport too, which may have nothing and block.
    const int32_t buffered = connection->ReadEnd() - connection->ReadPos();
    if (buffered > 0) room = std::min(room, buffered);
    const int32_t got = connection->ReadNoWait(receive_buffer_.data(), end_pos_, room);
    // Data was reported but none could be read: the transport's own error is raised if it has one,
    // else the connection counts as closed.
    if (got <= 0) {
      connection->RaiseLastError();
      throw SocketException(SWSConnectionClosed);
    }
    end_pos_ += got;
  }
  return true;
}

// False leaves frame untouched and read_pos_ back at the frame's first byte, so the next call
// parses the header again with more data behind it.
bool TScWebSocketFrameCodec::ReadFrame(TCRWebHandler* connection, TScWebSocketFrame& frame) {
  const int32_t start = read_pos_;
  auto incomplete = [&]() {
    read_pos_ = start;
    return false;
  };

  if (!EnsureData(connection, 2)) return incomplete();
  const uint8_t b0 = receive_buffer_[read_pos_];
  const uint8_t b1 = receive_buffer_[read_pos_ + 1];
  read_pos_ += 2;
  const bool fin = (b0 & kFinBit) != 0;
  const TScWebSocketFrameType frameType = FrameTypeFromOpcode(b0 & kOpcodeMask);
  // RFC 6455 forbids a server to mask its frames.
  if ((b1 & kMaskBit) != 0) throw WebSocketException(SWSMaskedFrame);

  int32_t length = b1 & kLengthMask;
  if (length == kLength16) {
    if (!EnsureData(connection, 2)) return incomplete();
    length = LoadBE16(receive_buffer_.data() + read_pos_);
    read_pos_ += 2;
  } else if (length == kLength64) {
    if (!EnsureData(connection, 8)) return incomplete();
    const uint32_t high = LoadBE32(receive_buffer_.data() + read_pos_);
    const uint32_t low = LoadBE32(receive_buffer_.data() + read_pos_ + 4);
    // Checked before the payload is requested, so an oversized announcement never enlarges the
    // buffer, and the cast below cannot overflow.
    if (high != 0 || low > static_cast<uint32_t>(MaxFramePayload)) RaiseFrameTooBig();
    length = static_cast<int32_t>(low);
    read_pos_ += 8;
  }

  if (length > 0) {
    if (!EnsureData(connection, length)) return incomplete();
    const uint8_t* from = receive_buffer_.data() + read_pos_;
    frame.Payload.assign(from, from + length);
    read_pos_ += length;
  } else {
    frame.Payload.clear();
  }
  frame.FrameType = frameType;
  frame.Fin = fin;
  // The reserved bits are passed on unjudged: a first byte of 0xC1 gives Fin, Rsv 4 and opcode 1.
  frame.Rsv = static_cast<uint8_t>((b0 >> 4) & 7);
  CompactReadBuffer();
  return true;
}

void TScWebSocketFrameCodec::CompactReadBuffer() {
  if (read_pos_ >= end_pos_) {
    read_pos_ = 0;
    end_pos_ = 0;
  } else if (read_pos_ >= ReceiveBufferStep) {
    std::memmove(receive_buffer_.data(), receive_buffer_.data() + read_pos_, static_cast<size_t>(end_pos_ - read_pos_));
    end_pos_ -= read_pos_;
    read_pos_ = 0;
  }
}

// Drops unread bytes, a partly received frame included, but keeps the allocated buffer.
void TScWebSocketFrameCodec::ResetReceiveBuffer() {
  read_pos_ = 0;
  end_pos_ = 0;
}

}  // namespace kestro
