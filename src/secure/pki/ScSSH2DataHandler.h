// The SSH binary packet protocol (RFC 4253 section 6) and a plain socket that feeds
// received bytes to a packet handler.
//
// TSsh2Packet   one direction's codec: sequence number, ciphers, MAC and compressor. Four
//               layouts: classic encrypt-and-MAC (the whole packet under the cipher, MAC
//               over the plain packet), encrypt-then-MAC and AES-GCM (the length field in
//               clear), ChaCha20-Poly1305 (the length under a header cipher of its own).
// TDataPacket   a receive buffer with read and write positions; both start at 4, as the 4
//               bytes in front of a received packet take its sequence number for the MAC.
// TDataHandler  the abstract receiver of socket data; TSsh2DataHandler cuts it into packets.
// TPlainSocket  a wrapper of a transport channel that pumps received data into a handler.
// TIPEndPoint   a copy of a socket address with its text and port.
//
// Nothing here is locked except TPlainSocket: one receiving thread owns a packet codec and
// a data packet.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "crypto/CRCryptoTransformIntf.h"
#include "crypto/CRRNG.h"
#include "net/CRVioChannel.h"
#include "platform/Interfaces.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

class TPlainSocket;

class TDataPacket : public TObject {
  KESTRO_CLASS(TDataPacket, TObject)
 public:
  static constexpr int32_t InitialSize = 264192;
  static constexpr int32_t Front = 4;

  TDataPacket() : Buffer(InitialSize) {}

  // Grows Buffer so that n bytes fit behind WritePos.
  void EnsureSpace(int32_t n);
  bool HasData() const { return ReadPos < WritePos; }
  // All consumed: both positions back to 4; else, with more than 2048 bytes left or
  // ReadPos beyond 2048, the rest moves to offset 4.
  void Compact();

  TBytes Buffer;
  int32_t ReadPos = Front;
  int32_t WritePos = Front;
};

class TSsh2Packet : public TObject {
  KESTRO_CLASS(TSsh2Packet, TObject)
 public:
  // The bound of a packet's length field and of the bytes still missing for a packet.
  static constexpr int32_t MaxPacketSize = 133120;

  TSsh2Packet() : Nonce(12), SavedLength(4) {}

  // Classic (cipher, none, mac, false); encrypt-then-MAC (cipher, none, mac, true);
  // AES-GCM (gcm, none, none, true); ChaCha20-Poly1305 (header, main, none, true).
  void SetCiphers(const IntfPtr<ICryptoTransform>& cipher, const IntfPtr<ICryptoTransform>& secondCipher,
                  const IntfPtr<IHashTransform>& mac, bool lengthInClear);
  void SetCompressor(const IntfPtr<IScCompression>& compressor) { Compressor = compressor; }
  // The MAC's size; 16 for GCM and ChaCha; else 0.
  int32_t GetMacSize();

  // Builds the protected packet of count payload bytes in Buffer (from offset 4; bytes 0-3
  // take the sequence number for the MAC); random fills the padding.
  void Encode(const TBytes& payload, int32_t offset, int32_t count, IScRandom* random);
  // Writes TotalSize - 4 bytes from offset 4.
  void Send(TPlainSocket& socket);
  // True when one whole packet was taken from the data packet and decoded (its payload
  // at Buffer offset 0, PacketLength bytes); else false with needed = bytes missing.
  bool TryRead(TDataPacket& data, int32_t& needed);
  // Decodes the packet whose length field starts at offset of buffer.
  void Decode(TBytes& buffer, int32_t offset);

  int32_t TotalSize = 0;
  int32_t PacketLength = 0;
  TBytes Buffer;
  bool HeaderDecrypted = false;
  uint32_t SequenceNumber = 0;
  bool ChaChaMode = false;
  TBytes Nonce;
  TBytes SavedLength;
  IntfPtr<ICryptoTransform> LengthCipher;
  IntfPtr<ICryptoTransform> PayloadCipher;
  IntfPtr<IHashTransform> Mac;
  bool LengthInClear = false;
  IntfPtr<IScCompression> Compressor;

 private:
  int32_t BlockSize();
  bool GcmMode();
  void SetNonce();
  void VerifyMac(TBytes& buffer, int32_t offset, int32_t length);
  // ChaCha: the Poly1305 tag of count bytes (encrypted length and payload) under the key of
  // the main cipher's block 0 for Nonce, as OpenSSH computes it (no padding, no lengths).
  void ChaChaTag(const uint8_t* data, int32_t count, uint8_t* tag);
  // ChaCha: count bytes from offset through the main cipher's key stream from block 1.
  void ChaChaCrypt(TBytes& buffer, int32_t offset, int32_t count);

  TBytes PolyKey = TBytes(32);
};

class TDataHandler : public TObject {
  KESTRO_CLASS(TDataHandler, TObject)
 public:
  virtual void ProcessData(TDataPacket& data, int32_t& needed) = 0;
  virtual void DoError(const std::exception& error) = 0;
  virtual void DoDisconnect() = 0;
};

class TSsh2DataHandler : public TDataHandler {
  KESTRO_CLASS(TSsh2DataHandler, TDataHandler)
 public:
  TSsh2DataHandler() : packet_(std::make_unique<TSsh2Packet>()) {}

  void SetCiphers(const IntfPtr<ICryptoTransform>& cipher, const IntfPtr<ICryptoTransform>& secondCipher,
                  const IntfPtr<IHashTransform>& mac, bool lengthInClear) {
    packet_->SetCiphers(cipher, secondCipher, mac, lengthInClear);
  }
  void SetCompressor(const IntfPtr<IScCompression>& compressor) { packet_->SetCompressor(compressor); }
  // The decoded packet (the data packet compacted), or none.
  TSsh2Packet* TryGetPacket(TDataPacket& data, int32_t& needed);
  // Every whole packet goes to DoPacketReceived; an EScError goes to DoError.
  void ProcessData(TDataPacket& data, int32_t& needed) override;
  virtual void DoPacketReceived(TSsh2Packet& packet) = 0;

  TSsh2Packet& Packet() { return *packet_; }

 private:
  std::unique_ptr<TSsh2Packet> packet_;
};

class TPlainSocket : public TObject {
  KESTRO_CLASS(TPlainSocket, TObject)
 public:
  // Registers its own close notification on the transport (the previous one is kept and
  // called after closing). Neither argument is owned.
  TPlainSocket(TCRVio* transport, TDataHandler* handler);
  ~TPlainSocket() override;
  TPlainSocket(const TPlainSocket&) = delete;
  TPlainSocket& operator=(const TPlainSocket&) = delete;

  // TCRVio::Write; a short write raises SocketException with the transport's error.
  void WriteData(const TBytes& buffer, int32_t offset, int32_t count);
  // count < 1: what is waiting, else one receive of what arrives; count >= 1: exactly count
  // more bytes. A receive of nothing raises SocketException (transport error) or
  // "Socket closed. Cannot receive data".
  TDataPacket& ReadData(int32_t count);
  // A background receive into the data packet, pumped into the handler.
  void BeginReceive();
  bool IsDisconnected() { return !transport_->GetConnected(); }
  // Once: the handler's DoDisconnect (its errors swallowed), the transport's Close, then
  // the previous close notification.
  void Close();

  TDataPacket& Data() { return data_; }
  bool Closed() const { return closed_; }

 private:
  void ReceiveCallback(TObject* asyncResult);
  void OnTransportClose(TObject* sender);
  void ReadInto(int32_t count);

  TDataPacket data_;
  TCriticalSection lock_;
  TCRVio* transport_;
  TNotifyEvent saved_on_close_;
  TDataHandler* handler_;
  bool closed_ = false;
};

class TIPEndPoint : public TObject {
  KESTRO_CLASS(TIPEndPoint, TObject)
 public:
  // Copies the address (none stays none).
  explicit TIPEndPoint(const sockaddr_storage* addr);
  // Dotted decimal for IPv4, eight groups of four hex digits for IPv6, empty for none.
  AnsiString GetAddress() const;
  // Host order; 0 without an address.
  int32_t GetPort() const;

 private:
  std::unique_ptr<sockaddr_storage> addr_;
};

}  // namespace kestro
