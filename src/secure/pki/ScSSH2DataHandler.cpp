/*
 * Frames, encrypts and authenticates SSH binary packets and carries them between a transport and a
 * handler. On the way out, Encode builds the packet in its own Buffer behind four bytes kept for
 * the sequence number, and Send leaves those four out. On the way in, TPlainSocket fills a
 * TDataPacket and hands it to the handler's ProcessData, where TryRead either decodes a packet or
 * reports in needed how many more bytes it wants. Sequence number and cipher state advance with
 * the packets, so these must be handled once and in wire order. TIPEndPoint stands apart and turns
 * a socket address into text and a port.
 */
#include "secure/pki/ScSSH2DataHandler.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "crypto/CRBitUtils.h"
#include "crypto/CRPoly1305.h"
#include "platform/Format.h"
#include "platform/Secret.h"

namespace kestro {

namespace {

void PutUInt32BE(TBytes& buffer, int32_t offset, uint32_t value) {
  buffer[offset] = static_cast<uint8_t>(value >> 24);
  buffer[offset + 1] = static_cast<uint8_t>(value >> 16);
  buffer[offset + 2] = static_cast<uint8_t>(value >> 8);
  buffer[offset + 3] = static_cast<uint8_t>(value);
}

// A field of 2^31 or more comes back negative, which TryRead and Decode refuse as a packet size.
// Bytes 00 00 01 2C give 300.
int32_t GetInt32BE(const TBytes& buffer, int32_t offset) {
  return static_cast<int32_t>((uint32_t(buffer[offset]) << 24) | (uint32_t(buffer[offset + 1]) << 16) |
                              (uint32_t(buffer[offset + 2]) << 8) | uint32_t(buffer[offset + 3]));
}

// Never shrinks, so a reused buffer can be longer than its current content; the valid length comes
// from PacketLength or TotalSize.
void Grow(TBytes& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(size);
}

[[noreturn]] void RaisePacketSize(int64_t size) { RaiseScErrorFmt(seInvalidPacketSize, {size}); }

}  // namespace

// ---------------------------------------------------------------------------
// TDataPacket

void TDataPacket::EnsureSpace(int32_t n) {
  // n counts free bytes behind WritePos, not the total size. The resize may move the storage, so
  // pointers into Buffer don't survive this call.
  if (static_cast<int64_t>(Buffer.size()) - WritePos < n) Buffer.resize(static_cast<size_t>(WritePos) + n);
}

void TDataPacket::Compact() {
  if (ReadPos >= WritePos) {
    ReadPos = WritePos = Front;
  } else if (WritePos - ReadPos > 2048 || ReadPos > 2048) {
    int32_t rest = WritePos - ReadPos;
    // The ranges may overlap, hence memmove. A packet whose header is already decrypted can be
    // moved too, because TryRead addresses it relative to ReadPos.
    std::memmove(Buffer.data() + Front, Buffer.data() + ReadPos, static_cast<size_t>(rest));
    ReadPos = Front;
    WritePos = Front + rest;
  }
}

// ---------------------------------------------------------------------------
// TSsh2Packet

void TSsh2Packet::SetCiphers(const IntfPtr<ICryptoTransform>& cipher, const IntfPtr<ICryptoTransform>& secondCipher,
                             const IntfPtr<IHashTransform>& mac, bool lengthInClear) {
  LengthCipher = cipher;
  // The presence of a second cipher selects ChaCha mode: the first cipher then handles the 4-byte
  // length and the second the payload. Otherwise both members refer to one cipher object and share
  // its running state.
  ChaChaMode = static_cast<bool>(secondCipher);
  PayloadCipher = ChaChaMode ? secondCipher : cipher;
  Mac = mac;
  LengthInClear = lengthInClear;
  // The main ChaCha cipher gives key stream: the Poly1305 key from block 0, the payload's
  // from block 1 on.
  if (ChaChaMode) PayloadCipher->SetMode(cmCTR);
}

void TSsh2Packet::ChaChaTag(const uint8_t* data, int32_t count, uint8_t* tag) {
  // Transforming zeros yields the bare key stream, which serves as the Poly1305 key for this one
  // nonce. SetNonce must have run for the current packet.
  std::fill(PolyKey.begin(), PolyKey.end(), 0);
  PayloadCipher->SetIVRange(Nonce.data(), 0, 12);
  PayloadCipher->TransformBlock(PolyKey, 0, static_cast<int32_t>(PolyKey.size()));
  Poly1305Tag(PolyKey.data(), data, static_cast<size_t>(count), tag);
  SecureZero(PolyKey.data(), PolyKey.size());
}

void TSsh2Packet::ChaChaCrypt(TBytes& buffer, int32_t offset, int32_t count) {
  // Setting the IV again makes the result independent of whether ChaChaTag ran before, so Encode
  // can encrypt first and Decode can check the tag first.
  PayloadCipher->SetIVRange(Nonce.data(), 0, 12);
  PayloadCipher->IncrementCounter();
  PayloadCipher->TransformBlock(buffer, offset, count);
}

bool TSsh2Packet::GcmMode() { return !ChaChaMode && PayloadCipher && PayloadCipher->GetMode() == cmGCM; }

int32_t TSsh2Packet::GetMacSize() {
  // A separate MAC takes precedence. Without one, ChaCha20-Poly1305 and GCM bring a 16-byte tag of
  // their own, and 0 means that nothing follows the packet.
  if (Mac) return Mac->GetHashSize();
  if (ChaChaMode || (PayloadCipher && PayloadCipher->GetMode() == cmGCM)) return 16;
  return 0;
}

// Without a cipher, packets are still aligned to 8 bytes, the minimum in SSH.
int32_t TSsh2Packet::BlockSize() { return LengthCipher ? LengthCipher->GetIVSize() : 8; }

// Sequence number 5 gives eleven zero bytes and then 05. It must run before SequenceNumber
// advances, and both ends must count alike.
void TSsh2Packet::SetNonce() {
  std::fill(Nonce.begin(), Nonce.begin() + 8, 0);
  PutUInt32BE(Nonce, 8, SequenceNumber);
}

void TSsh2Packet::Encode(const TBytes& payload, int32_t offset, int32_t count, IScRandom* random) {
  const TBytes* data = &payload;
  TBytes compressed;
  if (Compressor) {
    // Leaves room for data that grows under compression, rounded up to a multiple of 256: 1000
    // bytes give 1000 + 100 + 12 = 1112, so 1280.
    int64_t room = (int64_t(count) + count / 10 + 12 + 255) / 256 * 256;
    compressed.resize(static_cast<size_t>(room));
    int32_t length = static_cast<int32_t>(room);
    Compressor->Compress(payload, offset, count, compressed, 0, length, true);
    data = &compressed;
    offset = 0;
    count = length;
  }
  const int32_t block = BlockSize();
  // Fills up to a whole number of blocks, counting the length field only when it is encrypted with
  // the rest. With block 16 and count 20, the encrypted case gives 11 - 4 = 7, so 4 + 1 + 20 + 7 =
  // 32; with a clear length it is 15 - 4 = 11, so 1 + 20 + 11 = 32. SSH demands at least 4 padding
  // bytes, so a smaller result gains one block.
  int32_t padding = (LengthInClear ? 15 : 11) - count % block;
  if (padding < 4) padding += block;
  PacketLength = padding + 1 + count;
  const int32_t macSize = GetMacSize();
  // The 8 covers the sequence number at index 0 and the length field at 4. The padding count
  // follows at 8 and the payload at 9.
  TotalSize = PacketLength + 8 + macSize;
  Grow(Buffer, static_cast<size_t>(TotalSize));
  PutUInt32BE(Buffer, 4, static_cast<uint32_t>(PacketLength));
  Buffer[8] = static_cast<uint8_t>(padding);
  if (count > 0) std::memcpy(Buffer.data() + 9, data->data() + offset, static_cast<size_t>(count));
  if (random == nullptr) throw EScError(seInternalError);
  random->Random(Buffer, 9 + count, padding);
  const int32_t macAt = PacketLength + 8;

  if (LengthInClear && PayloadCipher) {
    if (ChaChaMode) {
      SetNonce();
      LengthCipher->SetIVRange(Nonce.data(), 0, 12);
      LengthCipher->TransformBlock(Buffer, 4, 4);
      ChaChaCrypt(Buffer, 8, PacketLength);
      // The tag covers the ciphertext, encrypted length included, so both parts must be encrypted
      // before this call.
      ChaChaTag(Buffer.data() + 4, PacketLength + 4, Buffer.data() + macAt);
    } else if (GcmMode()) {
      // The length stays readable but is bound to the tag as additional data, which must be set
      // before the transform.
      PayloadCipher->SetAADRange(Buffer.data(), 4, 4);
      PayloadCipher->TransformBlock(Buffer, 8, PacketLength);
      // GCM must not reuse a nonce under the same key. Decode takes the same step after each
      // packet, which keeps both ends together.
      PayloadCipher->IncrementInvocationCounter();
      TBytes tag = PayloadCipher->GetTag();
      std::memcpy(Buffer.data() + macAt, tag.data(), 16);
    } else {
      PayloadCipher->TransformBlock(Buffer, 8, PacketLength);
      if (Mac) {
        // Encrypt-then-MAC: the MAC covers the sequence number, the clear length and the
        // ciphertext, so it comes after the transform.
        PutUInt32BE(Buffer, 0, SequenceNumber);
        TBytes mac = Mac->ComputeHashRange(Buffer, 0, PacketLength + 8);
        std::memcpy(Buffer.data() + macAt, mac.data(), static_cast<size_t>(macSize));
      }
    }
  } else {
    if (Mac) {
      // Here the MAC covers the plaintext, so it must be computed before the encryption below. The
      // MAC itself goes out unencrypted.
      PutUInt32BE(Buffer, 0, SequenceNumber);
      TBytes mac = Mac->ComputeHashRange(Buffer, 0, PacketLength + 8);
      std::memcpy(Buffer.data() + macAt, mac.data(), static_cast<size_t>(macSize));
    }
    if (LengthCipher) LengthCipher->TransformBlock(Buffer, 4, PacketLength + 4);
  }
  ++SequenceNumber;
}

void TSsh2Packet::Send(TPlainSocket& socket) { socket.WriteData(Buffer, 4, TotalSize - 4); }

bool TSsh2Packet::TryRead(TDataPacket& data, int32_t& needed) {
  needed = 0;
  const int32_t available = data.WritePos - data.ReadPos;
  if (available <= 0) return false;
  if (LengthInClear && !ChaChaMode) {
    needed = 4 - available;
    if (needed > 0) return false;
  } else if (!HeaderDecrypted) {
    // Decrypts just enough to learn the length: 4 bytes without a cipher or in ChaCha mode, else
    // one whole block, as a block cipher can't do less.
    const int32_t first = (!LengthCipher || ChaChaMode) ? 4 : BlockSize();
    needed = first - available;
    if (needed > 0) return false;
    if (ChaChaMode) {
      SetNonce();
      LengthCipher->SetIVRange(Nonce.data(), 0, 12);
      // The tag covers the encrypted length, so these bytes are kept before they are decrypted in
      // place; VerifyMac puts them back.
      std::memcpy(SavedLength.data(), data.Buffer.data() + data.ReadPos, 4);
      LengthCipher->TransformBlock(data.Buffer, data.ReadPos, 4);
    } else if (LengthCipher) {
      LengthCipher->TransformBlock(data.Buffer, data.ReadPos, first);
    }
    // Decryption in place may happen only once per packet. If the call returns below for lack of
    // data, the next one skips this step.
    HeaderDecrypted = true;
  }
  const int32_t length = GetInt32BE(data.Buffer, data.ReadPos);
  // With length 28, a 32-byte MAC and 40 bytes available, 28 + 4 + 32 - 40 = 24 bytes are missing.
  // A result of zero or less means the packet is complete.
  const int64_t missing = int64_t(length) + 4 + GetMacSize() - available;
  needed = missing > MaxPacketSize ? MaxPacketSize + 1 : static_cast<int32_t>(missing);
  if (missing > MaxPacketSize || length < 0) RaisePacketSize(length < 0 ? int64_t(length) : missing);
  if (needed > 0) return false;
  needed = 0;
  Decode(data.Buffer, data.ReadPos);
  data.ReadPos += 4 + length + GetMacSize();
  HeaderDecrypted = false;
  return true;
}

void TSsh2Packet::VerifyMac(TBytes& buffer, int32_t offset, int32_t length) {
  if (Mac) {
    // Overwrites the four bytes in front of the packet, so offset must be at least 4 and nothing
    // unread may lie there.
    PutUInt32BE(buffer, offset - 4, SequenceNumber);
    TBytes mac = Mac->ComputeHashRange(buffer, offset - 4, length + 8);
    const int32_t size = Mac->GetHashSize();
    Grow(buffer, static_cast<size_t>(offset) + 4 + length + size);
    // The constant-time comparison keeps the timing from showing how many leading bytes matched.
    if (CompareBufConstTime(mac.data(), buffer.data() + offset + 4 + length, size) != 0)
      throw EScError(seHashVerificationNotCorrespond);
  } else if (ChaChaMode) {
    SetNonce();
    std::memcpy(buffer.data() + offset, SavedLength.data(), 4);
    uint8_t tag[16];
    ChaChaTag(buffer.data() + offset, length + 4, tag);
    if (CompareBufConstTime(tag, buffer.data() + offset + 4 + length, 16) != 0)
      throw EScError(seHashVerificationNotCorrespond);
  }
}

void TSsh2Packet::Decode(TBytes& buffer, int32_t offset) {
  const int32_t length = GetInt32BE(buffer, offset);
  if (length < 1 || length > MaxPacketSize) RaisePacketSize(length);
  if (static_cast<int64_t>(buffer.size()) < int64_t(offset) + 4 + length + GetMacSize())
    throw EScError(seInvalidInputArgs);
  // In these modes the check covers ciphertext and so comes before decryption. For GCM without a
  // separate MAC, VerifyMac does nothing and the tag goes to the cipher through SetTag below.
  if (LengthInClear) VerifyMac(buffer, offset, length);
  if (PayloadCipher) {
    if (LengthInClear) {
      if (ChaChaMode) {
        ChaChaCrypt(buffer, offset + 4, length);
      } else if (GcmMode()) {
        PayloadCipher->SetAADRange(buffer.data(), offset, 4);
        PayloadCipher->SetTag(buffer.data(), offset + 4 + length, 16);
        try {
          PayloadCipher->TransformBlock(buffer, offset + 4, length);
        } catch (const EScError&) {
          throw;
        } catch (const std::exception&) {
          // Converted because ProcessData passes only EScError to DoError.
          throw EScError(seInvalidEncData);
        }
        PayloadCipher->IncrementInvocationCounter();
      } else {
        PayloadCipher->TransformBlock(buffer, offset + 4, length);
      }
    } else {
      const int32_t block = BlockSize();
      // TryRead has already decrypted the first block, and doing it again would garble it. With
      // length 28 and block 16, the remaining 32 - 16 = 16 bytes are handled here.
      if (length + 4 > block) PayloadCipher->TransformBlock(buffer, offset + block, length + 4 - block);
    }
  }
  const int32_t padding = buffer[offset + 4];
  // length counts the padding-count byte, the payload and the padding: length 28 with padding 7
  // leaves a payload of 20.
  const int32_t payloadLength = length - 1 - padding;
  if (padding < 4 || payloadLength < 1) throw EScError(seInvalidPaddingSize);

  if (!LengthInClear) VerifyMac(buffer, offset, length);
  if (Compressor) {
    // A failing decompressor raises: compressed bytes are never passed on as the payload.
    Grow(Buffer, static_cast<size_t>(payloadLength) * 4);
    int32_t inPosition = offset + 5;
    int32_t inCount = payloadLength;
    int32_t produced = 0;
    for (;;) {
      int32_t room = static_cast<int32_t>(Buffer.size()) - produced;
      const int32_t before = room;
      bool finished = Compressor->DecompressStep(buffer, inPosition, inCount, Buffer, produced, room);
      // The drop in room is the number of bytes this step wrote, and produced is where the next
      // step goes on writing.
      produced += before - room;
      if (finished || inCount <= 0) break;
      // Bounds the output, so that a small packet can't make the buffer grow without limit.
      if (int64_t(produced) + int64_t(inCount) * 4 > int64_t(MaxPacketSize) * 8) RaisePacketSize(produced);
      Grow(Buffer, static_cast<size_t>(produced) + static_cast<size_t>(inCount) * 4);
    }
    PacketLength = produced;
  } else {
    Grow(Buffer, static_cast<size_t>(payloadLength));
    std::memcpy(Buffer.data(), buffer.data() + offset + 5, static_cast<size_t>(payloadLength));
    PacketLength = payloadLength;
  }
  ++SequenceNumber;
}

// ---------------------------------------------------------------------------
// TSsh2DataHandler

TSsh2Packet* TSsh2DataHandler::TryGetPacket(TDataPacket& data, int32_t& needed) {
  if (!packet_->TryRead(data, needed)) return nullptr;
  // The payload lies in the packet's own Buffer, so moving data doesn't disturb it. The packet
  // stays owned by this handler, and the next decoded one overwrites it.
  data.Compact();
  return packet_.get();
}

void TSsh2DataHandler::ProcessData(TDataPacket& data, int32_t& needed) {
  needed = 0;
  try {
    while (packet_->TryRead(data, needed)) DoPacketReceived(*packet_);
    data.Compact();
  } catch (const EScError& e) {
    // Other exception types pass through to the caller; in ReceiveCallback they lead to closing
    // the socket.
    DoError(e);
  }
}

// ---------------------------------------------------------------------------
// TPlainSocket

TPlainSocket::TPlainSocket(TCRVio* transport, TDataHandler* handler) : transport_(transport), handler_(handler) {
  if (transport_ == nullptr) throw EScError(seInvalidInputArgs);
  // Kept so that Close can call the earlier handler at its end, after this object has taken over
  // the event.
  saved_on_close_ = transport_->GetOnClose();
  transport_->SetOnClose(TNotifyEvent::Of<&TPlainSocket::OnTransportClose>(this));
}

TPlainSocket::~TPlainSocket() {
  try {
    Close();
  } catch (...) {
    // A destructor may not throw; the transport closes when it goes.
  }
  handler_ = nullptr;
}

void TPlainSocket::OnTransportClose(TObject*) { Close(); }

void TPlainSocket::WriteData(const TBytes& buffer, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(buffer.size()))
    throw EScError(seInvalidInputArgs);
  // A short write counts as a failure and isn't continued, since the peer would be left with part
  // of a packet.
  if (transport_->Write(buffer.data(), offset, count) < count)
    throw SocketException(transport_->LastErrorText(), transport_->LastErrorCode());
}

// The caller must have reserved count bytes with EnsureSpace, because the transport gets a bare
// pointer. Bytes that arrived before a failure stay counted in WritePos.
void TPlainSocket::ReadInto(int32_t count) {
  int32_t got = 0;
  while (got < count) {
    int32_t n = transport_->ReadNoWait(data_.Buffer.data(), data_.WritePos, count - got);
    if (n < 1) {
      if (!transport_->LastErrorText().empty())
        throw SocketException(transport_->LastErrorText(), transport_->LastErrorCode());
      throw EScError(seSocketClosed);
    }
    data_.WritePos += n;
    got += n;
  }
}

TDataPacket& TPlainSocket::ReadData(int32_t count) {
  if (count < 1) {
    // A count below 1 asks for whatever there is: buffered bytes are returned at once, otherwise a
    // single read fetches up to the free room.
    if (data_.HasData()) return data_;
    data_.EnsureSpace(4096);
    int32_t room = static_cast<int32_t>(data_.Buffer.size()) - data_.WritePos;
    int32_t n = transport_->ReadNoWait(data_.Buffer.data(), data_.WritePos, room);
    if (n < 1) {
      if (!transport_->LastErrorText().empty())
        throw SocketException(transport_->LastErrorText(), transport_->LastErrorCode());
      throw EScError(seSocketClosed);
    }
    data_.WritePos += n;
    return data_;
  }
  // count comes on top of what is already buffered; it isn't a total.
  data_.EnsureSpace(count);
  ReadInto(count);
  return data_;
}

void TPlainSocket::BeginReceive() {
  data_.EnsureSpace(4096);
  TObject* result = nullptr;
  int32_t room = static_cast<int32_t>(data_.Buffer.size()) - data_.WritePos;
  // ReceiveCallback adds the received count to WritePos, so neither the buffer nor WritePos may
  // change while the receive is pending.
  transport_->BeginReceive(result, data_.Buffer, data_.WritePos, room, nullptr,
                           TCRAsyncCallback::Of<&TPlainSocket::ReceiveCallback>(this));
}

void TPlainSocket::ReceiveCallback(TObject* asyncResult) {
  bool close = false;
  try {
    TLock guard(lock_);
    int32_t n = transport_->EndReceive(asyncResult);
    if (n < 1 || handler_ == nullptr) {
      close = true;
    } else {
      data_.WritePos += n;
      int32_t needed = 0;
      handler_->ProcessData(data_, needed);
      // The handler holds part of a packet, so just the missing bytes are read here directly. Each
      // round may ask again, first for the rest of a header and then for the body.
      while (needed > 0) {
        if (needed > TSsh2Packet::MaxPacketSize) RaisePacketSize(needed);
        data_.EnsureSpace(needed);
        ReadInto(needed);
        handler_->ProcessData(data_, needed);
      }
      if (IsDisconnected())
        close = true;
      else
        BeginReceive();
    }
  } catch (const std::exception& e) {
    // Socket failures aren't reported as errors; the handler learns of them through DoDisconnect
    // in Close.
    bool report = !closed_ && handler_ != nullptr && dynamic_cast<const SocketException*>(&e) == nullptr;
    if (report) {
      try {
        handler_->DoError(e);
      } catch (...) {
        Close();
        throw;
      }
    }
    close = true;
  }
  // Runs after the guarded block has ended, so this method no longer holds lock_ while the handler
  // and the earlier close event are called.
  if (close) Close();
}

void TPlainSocket::Close() {
  // Unhooked first, so that closing the transport below doesn't come back through
  // OnTransportClose.
  transport_->SetOnClose(nullptr);
  {
    TLock guard(lock_);
    // Only the first call gets past this point, so the disconnect notice and the saved close event
    // run once.
    if (closed_) return;
    closed_ = true;
  }
  if (handler_ != nullptr) {
    try {
      handler_->DoDisconnect();
    } catch (...) {
      // The socket is closed already (closed_ is set); the handler's disconnect is best effort.
    }
  }
  std::exception_ptr failure;
  try {
    transport_->Close();
  } catch (...) {
    // Held back so that the saved close event still runs, then thrown again at the end.
    failure = std::current_exception();
  }
  if (saved_on_close_) saved_on_close_(transport_);
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// TIPEndPoint

TIPEndPoint::TIPEndPoint(const sockaddr_storage* addr) {
  if (addr != nullptr) {
    addr_ = std::make_unique<sockaddr_storage>();
    // Copies only as much as the family's structure holds, since the caller may own no more than
    // that; the rest stays zero. Families other than AF_INET6 are treated as IPv4.
    std::memcpy(addr_.get(), addr, addr->ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
  }
}

AnsiString TIPEndPoint::GetAddress() const {
  if (!addr_) return AnsiString();
  if (addr_->ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr_.get());
    AnsiString text;
    for (int i = 0; i < 8; ++i) {
      if (i > 0) text += ':';
      // Joins two network-order bytes into one group of four upper-case digits. Zero groups aren't
      // shortened, so ::1 comes out as seven groups of 0000 and then 0001.
      text += Format("%.4X", {unsigned(in6->sin6_addr.s6_addr[2 * i]) << 8 | in6->sin6_addr.s6_addr[2 * i + 1]});
    }
    return text;
  }
  // The address is stored in network order, so reading it byte by byte gives the dotted parts from
  // left to right on any host.
  const auto* b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(addr_.get())->sin_addr);
  return Format("%d.%d.%d.%d", {int(b[0]), int(b[1]), int(b[2]), int(b[3])});
}

int32_t TIPEndPoint::GetPort() const {
  // 0 stands for an endpoint without an address. Stored ports are big-endian, hence ntohs: bytes
  // 00 16 give 22.
  if (!addr_) return 0;
  if (addr_->ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(addr_.get())->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(addr_.get())->sin_port);
}

}  // namespace kestro
