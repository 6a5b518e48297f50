// The WebSocket frame layer (RFC 6455, version 13) as the client writes and reads it: the
// enumerations of the client, its exception, the frame-type and close-code tables, and
// TScWebSocketFrameCodec, which builds one outgoing frame into a reusable send buffer and
// parses one incoming frame from a reusable receive buffer filled from a connection.
//
// Frame layout (multi-byte numbers big-endian):
//   byte 0   bit 7 FIN, bits 4..6 RSV (written 0, passed on when read), bits 0..3 opcode
//   byte 1   bit 7 MASK (always set when sent; a received frame with it set is refused),
//            bits 0..6 length 0..125, or 126 (16-bit length follows) or 127 (64-bit)
//   4 bytes  the masking key (client frames only), new for every frame
//   payload  byte i XORed with key byte i mod 4 when sent
//
// Parsing never blocks: bytes are taken from the connection only while it reports data
// waiting, and an incomplete frame leaves the read position at its start, to be parsed
// again once more has arrived.
//
// Limits: a received frame whose payload is above MaxFramePayload bytes, or whose 64-bit
// length has any of its high 32 bits set, is refused with EWebSocketFrameTooBig before
// anything is allocated for it.
#pragma once

#include <cstdint>

#include "crypto/CRRNG.h"
#include "net/CRVioWebHandler.h"
#include "platform/Exceptions.h"
#include "platform/Types.h"

namespace kestro {

enum TScWebSocketState : uint8_t { sConnecting, sOpen, sCloseSent, sCloseReceived, sClosed, sAborted };
enum TScWebSocketMessageType : uint8_t { mtBinary, mtText, mtClose };
enum TScWebSocketFrameType : uint8_t { ftContinue, ftText, ftBinary, ftClose, ftPing, ftPong };
enum TScWebSocketControlMessageType : uint8_t { cmtPing, cmtPong };
enum TScWebSocketCloseStatus : uint8_t {
  csNormalClosure,
  csEndpointUnavailable,
  csProtocolError,
  csUnsupportedData,
  csEmpty,
  csAbnormalClosure,
  csInvalidPayloadData,
  csPolicyViolation,
  csMessageTooBig,
  csMandatoryExtension,
  csInternalServerError,
  csTLSHandshakeError,
  csUnknown
};

// The exception of the WebSocket client; it carries only its message.
KESTRO_EXCEPTION(WebSocketException, Exception);
// A received frame above the size limit (ends the session with close code 1009).
KESTRO_EXCEPTION(EWebSocketFrameTooBig, WebSocketException);
// Received text that is not UTF-8 (ends the session with close code 1007).
KESTRO_EXCEPTION(EWebSocketInvalidPayload, WebSocketException);

// Message texts of the client.
inline constexpr char SWSRequestUriEmpty[] = "The RequestUri cannot be empty";
inline constexpr char SWSClientOpen[] = "The operation is not allowed when the client is open";
inline constexpr char SWSClientClosed[] = "The operation is not allowed when the client is closed";
inline constexpr char SWSOptionChangeNotAllowed[] = "Changing an option is not allowed when the client is open";
inline constexpr char SWSProtocolNotUsed[] = "WebSocket protocol is not used by the server";
inline constexpr char SWSHeaderNotFound[] = "\"%s\" header field is not found";
inline constexpr char SWSHeaderIncorrect[] = "\"%s\" header field is incorrect";
inline constexpr char SWSMaskedFrame[] = "The client detects a masked frame from the server";
inline constexpr char SWSInvalidFrameType[] = "Protocol error: frame type is invalid";
inline constexpr char SWSReceiveWithOnMessage[] =
    "Calling the Receive method is prohibited when the OnMessage event handler is set";
inline constexpr char SWSNotEnoughData[] = "There is no enough data to read";
inline constexpr char SWSPingTimeout[] = "Timeout expired, server has not responded";
inline constexpr char SWSUseCloseMethod[] = "Use the Close method to send the close message";
inline constexpr char SWSMessageTypeChanged[] = "The MessageType argument is not equal to the previous value";
inline constexpr char SWSInvalidInputArg[] = "Invalid input argument: %s";
inline constexpr char SWSFrameTooBig[] = "The received frame is larger than %d bytes";

// The close code of a status (csUnknown: 0).
int32_t CloseStatusToCode(TScWebSocketCloseStatus status);
// The first status with that code; csUnknown for every code not in the table (0 included).
TScWebSocketCloseStatus CloseStatusFromCode(int32_t code);
// Whether RFC 6455 (7.4) lets an endpoint put the code into a close frame: 1000-1003,
// 1007-1011 and 3000-4999. 1005, 1006 and 1015 only ever stand for a missing code or a
// connection that ended without a close frame.
bool CloseCodeMaySend(int32_t code);

uint8_t FrameTypeToOpcode(TScWebSocketFrameType type);
// WebSocketException "Protocol error: frame type is invalid" for opcodes other than
// 0, 1, 2, 8, 9 and 10.
TScWebSocketFrameType FrameTypeFromOpcode(uint8_t opcode);

// One received frame.
struct TScWebSocketFrame {
  TScWebSocketFrameType FrameType = ftContinue;
  bool Fin = false;
  uint8_t Rsv = 0;  // the three reserved bits, as bits 0..2
  TBytes Payload;
};

class TScWebSocketFrameCodec {
 public:
  static constexpr int32_t InitialSendBufferSize = 1024;
  static constexpr int32_t InitialReceiveBufferSize = 2048;
  // The receive buffer grows by at least this much, and is compacted once this many bytes
  // in front of the read position have been read.
  static constexpr int32_t ReceiveBufferStep = 2048;
  static constexpr int32_t MaxFramePayload = 64 * 1024 * 1024;

  TScWebSocketFrameCodec();

  // Builds one masked frame of count bytes at data (data may be nil when count is 0) into
  // the send buffer, with a new masking key from random. The frame is then SendData(),
  // SendCount() bytes long.
  void BuildFrame(const uint8_t* data, int32_t count, TScWebSocketFrameType frameType, bool fin, IScRandom& random);
  const uint8_t* SendData() const { return send_buffer_.data(); }
  int32_t SendCount() const { return write_pos_; }

  // Parses one frame from what the receive buffer holds, first taking from connection
  // without waiting whatever it reports as waiting. False when the frame is not complete
  // yet (nothing is consumed then). Raises WebSocketException for an invalid opcode or a
  // masked frame, EWebSocketFrameTooBig above the limit, and the connection's error for a
  // connection that reported data and then delivered none.
  bool ReadFrame(TCRWebHandler* connection, TScWebSocketFrame& frame);
  // Whether unread bytes sit in the receive buffer.
  bool HasBufferedData() const { return read_pos_ < end_pos_; }
  // Forgets everything received (a new session).
  void ResetReceiveBuffer();

  int32_t SendBufferSize() const { return static_cast<int32_t>(send_buffer_.size()); }
  int32_t ReceiveBufferSize() const { return static_cast<int32_t>(receive_buffer_.size()); }
  int32_t ReadPos() const { return read_pos_; }
  int32_t EndPos() const { return end_pos_; }

 private:
  // True when count unread bytes from the read position are buffered, reading from the
  // connection only while it reports data waiting.
  bool EnsureData(TCRWebHandler* connection, int32_t count);
  void CompactReadBuffer();

  TBytes send_buffer_;
  int32_t write_pos_ = 0;
  TBytes receive_buffer_;
  int32_t read_pos_ = 0;
  int32_t end_pos_ = 0;
};

}  // namespace kestro
