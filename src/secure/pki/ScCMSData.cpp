// CMS content infos, the message base and its transfer forms (PEM, S/MIME body, DER).
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/CRBase64.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScCertificateExtensions.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

namespace {

// Holds the content of a CMS message and turns messages between raw DER and their text forms.
// TScCMSContentInfo keeps a content type with either bytes or a window on a stream, and setting
// one drops the other. TScCMSData keeps the certificate list, encodes DER as lines of Base64
// through a shared work buffer, and undoes that for a byte array or a stream. Both unwrapping
// paths find the form from the first bytes, find where the body starts, then feed one TBodyDecoder
// and call Finish last. Writing takes three calls in order: WriteHeader, WriteWrapped,
// WriteFooter.
constexpr char kAuthEnvelopedDataOid[] = "1.2.840.113549.1.9.16.1.23";
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr std::string_view PEMHeader = "-----BEGIN CMS-----";
constexpr std::string_view PEMFooter = "-----END CMS-----";
// Only a message whose very first header is this one counts as S/MIME; with another header in
// front DetectEncoding answers ceDER.
constexpr std::string_view MIMEHeader = "MIME-Version";
// Messages of this length or shorter cannot hold a header.
constexpr int64_t MinMessageLength = 40;
// The bytes read from a stream at a time.
constexpr int32_t ReadBlockSize = 67584;
// S/MIME headers longer than this are refused.
constexpr int64_t MaxMIMEHeadersLength = int64_t{1} << 20;
// A trailer line longer than this cannot be the PEM footer.
constexpr size_t MaxTrailerLength = 64;

void CheckNotNil(const void* argument) {
  if (argument == nullptr) RaiseScError(seInvalidInputArgs);
}

bool StartsWithText(const uint8_t* data, int64_t size, std::string_view text) {
  return size >= static_cast<int64_t>(text.size()) &&
         SameText(std::string_view(reinterpret_cast<const char*>(data), text.size()), text);
}

// The form a message's first bytes name.
TScCMSEncoding DetectEncoding(const uint8_t* data, int64_t size) {
  // DER has no test of its own: whatever matches neither text form is taken for it and left for a
  // parser to judge.
  if (StartsWithText(data, size, PEMHeader)) return cePEM;
  if (StartsWithText(data, size, MIMEHeader)) return ceSMIME;
  return ceDER;
}

// Where the body starts after the PEM header line: its line end is CR LF, CR or LF.
int64_t PEMBodyStart(const uint8_t* data, int64_t size) {
  // Callers have already matched the header text, so the scan begins at its 19 characters. With CR
  // LF after them the body starts at 21, with a lone LF at 20; any other character there is
  // refused.
  const int64_t at = static_cast<int64_t>(PEMHeader.size());
  if (at >= size) RaiseScError(seWrongDataFormat);
  if (data[at] == CR) return at + 1 < size && data[at + 1] == LF ? at + 2 : at + 1;
  if (data[at] == LF) return at + 1;
  RaiseScError(seWrongDataFormat);
}

// Where the body starts after the S/MIME headers: after the first empty line (LF LF or
// CR LF CR LF) from the end of "MIME-Version"; -1 when there is none yet.
int64_t MIMEBodyStart(const uint8_t* data, int64_t size) {
  // For "MIME-Version: 1.0" followed by CR LF CR LF, the first CR is at 17 and the body starts at
  // 21. An empty line cut off by the end of the data gives -1, so a caller reading blocks must
  // search again once it has more.
  for (int64_t i = static_cast<int64_t>(MIMEHeader.size()); i + 1 < size; ++i) {
    if (data[i] != LF && data[i] != CR) continue;
    if (data[i] == LF && data[i + 1] == LF) return i + 2;
    if (i + 3 < size && data[i] == CR && data[i + 1] == LF && data[i + 2] == CR && data[i + 3] == LF) return i + 4;
  }
  return -1;
}

// Guards the narrowing to the 32-bit offsets of the Base64 coder: a negative value or one above
// 2147483647 raises instead of wrapping.
int32_t ToInt32(int64_t value) {
  if (value < 0 || value > std::numeric_limits<int32_t>::max()) RaiseScError(seInvalidInputArgs);
  return static_cast<int32_t>(value);
}

// Decodes a Base64 body fed in pieces, whatever its line breaks. For PEM the body ends at
// the first "-", which must begin the line "-----END CMS-----".
class TBodyDecoder {
 public:
  explicit TBodyDecoder(bool pem) : pem_(pem) {}

  // Decodes count bytes from the offset into out (replaced).
  void Feed(const TBytes& buffer, int32_t offset, int32_t count, TBytes& out) {
    // Cleared even when the piece yields nothing, so a caller that writes out after each Feed
    // never writes the previous piece twice.
    out.clear();
    if (!in_trailer_) {
      int32_t end = count;
      if (pem_) {
        const auto* first = buffer.data() + offset;
        // The dash is not in the standard Base64 alphabet, so it cannot be part of the data.
        // Without one in this piece, end equals count and the whole piece is body.
        const auto* dash = std::find(first, first + count, static_cast<uint8_t>('-'));
        end = static_cast<int32_t>(dash - first);
      }
      if (!finished_ && end > 0) {
        int32_t produced = 0;
        // Room for the largest possible result, counting up to three characters held over from the
        // piece before. With three held and 5 new ones there are 8 characters, or 6 bytes, and 5 /
        // 4 * 3 + 3 is 6. The array is cut to the produced length afterwards.
        out.resize(static_cast<size_t>(end) / 4 * 3 + 3);
        TBase64::InternalDecode(buffer, offset, end, out, 0, produced, state_, finished_);
        out.resize(static_cast<size_t>(produced));
      }
      if (end == count) return;
      // From here on nothing more is decoded. The rest of this piece, from the dash on, goes
      // straight to the trailer loop below.
      in_trailer_ = true;
      offset += end;
      count -= end;
    }
    for (int32_t i = 0; i < count && !trailer_done_; ++i) {
      const uint8_t c = buffer[static_cast<size_t>(offset + i)];
      // The trailer is only the first line from the dash: what follows its line end is ignored.
      // The line may be split over several pieces, as trailer_ grows across calls, and the length
      // limit stops it growing on input without line ends.
      if (c == CR || c == LF || trailer_.size() > MaxTrailerLength)
        trailer_done_ = true;
      else
        trailer_ += static_cast<char>(c);
    }
  }

  // A PEM body must have ended with its footer.
  void Finish() const {
    // Call once, after the last piece. A footer without a line end is accepted; a PEM body with no
    // dash at all is refused. S/MIME has no footer, so nothing is checked for it.
    if (pem_ && !(in_trailer_ && SameText(trailer_, PEMFooter))) RaiseScError(seWrongDataFormat);
  }

 private:
  bool pem_;
  bool in_trailer_ = false;
  bool trailer_done_ = false;
  // Set by the Base64 decoder. Later body characters are then skipped, but the search for the
  // footer goes on.
  bool finished_ = false;
  // Carried from one InternalDecode call to the next, so a piece may end in the middle of a group
  // of four characters.
  int32_t state_ = 0;
  AnsiString trailer_;
};

}  // namespace

// ---- TScCMSContentInfo --------------------------------------------------------------------

TScCMSContentInfo::TScCMSContentInfo()
    : content_type_(std::make_unique<TScOId>(OID_CMS_DATA)), content_stream_(std::make_unique<TScStreamInfo>()) {}
TScCMSContentInfo::~TScCMSContentInfo() = default;

void TScCMSContentInfo::SetReadOnly(bool value) {
  // The flag guards the setters here, and the type object gets the same lock because it can refuse
  // changes by itself.
  read_only_ = value;
  TScASNUtils::SetOIdReadOnly(*content_type_, value);
}

void TScCMSContentInfo::CheckReadOnly() const {
  if (read_only_) RaiseScError(seChangingReadOnlyObject);
}

// Makes no read-only check, so setters must call CheckReadOnly first. The lock on the type object
// is lifted for the change and then put back as it was. Null means plain data.
void TScCMSContentInfo::SetType(const TScOId* contentType) {
  const bool readOnly = content_type_->ReadOnly();
  content_type_->SetReadOnly(false);
  if (contentType != nullptr)
    content_type_->Assign(contentType);
  else
    content_type_->SetValue(OID_CMS_DATA);
  content_type_->SetReadOnly(readOnly);
}

void TScCMSContentInfo::Clear() {
  SetType(nullptr);
  content_.clear();
  content_stream_->Init(nullptr, 0, 0);
}

void TScCMSContentInfo::SetContent(const TScOId* contentType, const TBytes& content) {
  CheckReadOnly();
  CheckNotNil(contentType);
  SetType(contentType);
  content_ = content;
  // GetContent looks at the stream first, so a window left from an earlier call would hide the new
  // bytes.
  content_stream_->Init(nullptr, 0, 0);
}

void TScCMSContentInfo::SetContent(const TScOId* contentType, TStream* stream) {
  CheckReadOnly();
  CheckNotNil(contentType);
  CheckNotNil(stream);
  // The window runs from the current position to the end: a stream of 100 bytes standing at 30
  // gives position 30 and count 70. A position past the end gives a negative count, which
  // SetContentWindow refuses.
  const int64_t position = stream->GetPosition();
  SetContentWindow(contentType, stream, position, stream->GetSize() - position);
}

// Reads nothing: the bytes are fetched when GetContent is called, so the stream has to hold them
// until then.
void TScCMSContentInfo::SetContentWindow(const TScOId* contentType, TStream* stream, int64_t position,
                                         int64_t count) {
  CheckReadOnly();
  CheckNotNil(contentType);
  CheckNotNil(stream);
  if (position < 0 || count < 0) RaiseScError(seInvalidInputArgs);
  SetType(contentType);
  content_.clear();
  content_stream_->Init(stream, position, count);
}

void TScCMSContentInfo::SetContent(const TBytes& content) {
  const TScOId data(OID_CMS_DATA);
  SetContent(&data, content);
}

void TScCMSContentInfo::SetContent(TStream* stream) {
  const TScOId data(OID_CMS_DATA);
  SetContent(&data, stream);
}

void TScCMSContentInfo::Assign(const TScCMSContentInfo* source) {
  CheckReadOnly();
  CheckNotNil(source);
  // The read-only flag is not copied; the target keeps its own.
  if (source == this) return;
  SetType(source->content_type_.get());
  content_ = source->content_;
  content_stream_->Assign(source->content_stream_.get());
}

TBytes TScCMSContentInfo::GetContent() const {
  TStream* stream = content_stream_->Stream();
  if (stream == nullptr) return content_;
  TBytes result(static_cast<size_t>(content_stream_->Count()));
  // The stream's own position is moved and not restored, so code sharing the stream must set its
  // position again after this call.
  stream->SetPosition(content_stream_->Position());
  if (!result.empty()) stream->ReadBuffer(result.data(), content_stream_->Count());
  return result;
}

// ---- TScCMSData ---------------------------------------------------------------------------

TScCMSData::TScCMSData()
    : work_buffer_(static_cast<size_t>(WorkBufferSize)), certificates_(std::make_unique<TScCertificateList>()) {
  // Certificates of a message need no name, so two unnamed ones (a signer and its
  // intermediate) can travel together.
  certificates_->SetUniqueNames(false);
}

// The list must be emptied before it is destroyed as a member, because callers' certificates may
// still be in it.
TScCMSData::~TScCMSData() { ClearCertificates(); }

void TScCMSData::ClearCertificates() {
  // Ownership is read from the name. A caller's certificate whose name begins with this marker
  // would be freed here as the message's own.
  const std::string_view marker(CMSOwnCertificateMarker);
  // Runs backwards so that a removal does not shift the items still to be visited.
  for (int i = certificates_->GetCount() - 1; i >= 0; --i) {
    TScStorageItem* certificate = certificates_->GetItem(i);
    // A listed certificate is ready; one that is not was made by the list in place of a
    // caller's certificate freed meanwhile, and is freed too.
    const bool own =
        std::string_view(certificate->Name()).substr(0, marker.size()) == marker || !certificate->Ready();
    std::unique_ptr<TScStorageItem> removed = certificates_->Remove(certificate);
    // A caller's certificate goes back to its caller, who owns it.
    if (!own) (void)removed.release();
  }
}

void TScCMSData::AddCertificate(TScCertificate* certificate) {
  CheckNotNil(certificate);
  // Adding a certificate of another list (a storage's) would take it out of that list and
  // delete it from its storage: the message carries a copy of its own instead.
  if (certificate->StorageList() != nullptr)
    CreateOwnCertificate(certificate->GetRawData());
  else
    certificates_->Add(certificate, true);
}

TScCertificate* TScCMSData::CreateOwnCertificate(const TBytes& der) {
  auto* certificate = new TScCertificate(certificates_.get());
  // The marker is what later tells ClearCertificates to free this certificate; the caller gets a
  // pointer but must not delete it.
  certificate->SetName(AnsiString(CMSOwnCertificateMarker) + IntToStr(certificates_->GetCount()));
  certificate->SetRawData(nullptr, TScFreeHandleEvent(), der);
  return certificate;
}

// Picks the error for a message that is not of the expected type, and raises on every path. It
// parses only the outer type and content, from data when that is given, otherwise from the stream
// at start.
void TScCMSData::RaiseMismatch(const TBytes* data, TStream* stream, int64_t start, std::string_view expectedType,
                               TScErrorCode otherTypeError) {
  static const std::unique_ptr<TScRootLexemInfo> contentInfo =
      TScASN1Compiler::Compile("SEQ {\"ContentType\" OID, \"Content\" [0] ANY}");
  TScASN1Compiler c;
  bool parsed = false;
  if (data != nullptr) {
    parsed = c.ParseData(*contentInfo, *data);
  } else {
    stream->SetPosition(start);
    parsed = c.ParseStream(*contentInfo, stream);
  }
  if (parsed) {
    const AnsiString type = c.LexemByName("ContentType")->GetAsOID();
    // AES-GCM and AES-CCM come as authenticated enveloped data, which is not read.
    if (expectedType == OID_CMS_ENVELOPED_DATA && type == kAuthEnvelopedDataOid)
      RaiseScErrorFmt(seCMSAlgorithmNotSupported, {AnsiString("authenticated enveloped data (AES-GCM, AES-CCM)")});
    if (type != expectedType) RaiseScError(otherTypeError);
  }
  // Reached when even the outer structure does not parse, or when the type is the expected one and
  // the trouble lies deeper.
  RaiseScError(seWrongDataFormat);
}

TBytes TScCMSData::GetHeader() const {
  // Only PEM has a header line here. DER and S/MIME give an empty array, which makes WriteHeader
  // write nothing.
  if (message_encoding_ != cePEM) return TBytes();
  TBytes header(PEMHeader.begin(), PEMHeader.end());
  header.push_back(LF);
  return header;
}

TBytes TScCMSData::GetFooter() const {
  if (message_encoding_ != cePEM) return TBytes();
  // Starts with no line end of its own: it relies on the body's last line having been closed by
  // WriteWrapped with last set.
  TBytes footer(PEMFooter.begin(), PEMFooter.end());
  footer.push_back(LF);
  return footer;
}

void TScCMSData::WriteHeader(TStream* stream) const {
  CheckNotNil(stream);
  const TBytes header = GetHeader();
  if (!header.empty()) stream->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
}

void TScCMSData::WriteFooter(TStream* stream) const {
  CheckNotNil(stream);
  const TBytes footer = GetFooter();
  if (!footer.empty()) stream->WriteBuffer(footer.data(), static_cast<int64_t>(footer.size()));
}

TBytes TScCMSData::WrapBytes(const TBytes& der, int32_t offset, int32_t count) {
  if (message_encoding_ == ceDER) return der;
  TMemoryStream stream;
  WriteWrapped(der, offset, count, &stream, true);
  return TBytes(stream.Memory(), stream.Memory() + stream.GetSize());
}

// Returns how many bytes at the end of the range were not written. Unless last is set, only full
// lines go out, and the caller must pass the remainder again at the front of its next call;
// otherwise Base64 padding could land inside the body.
int32_t TScCMSData::WriteWrapped(const TBytes& der, int64_t offset, int64_t count, TStream* stream, bool last) {
  CheckNotNil(stream);
  const auto size = static_cast<int64_t>(der.size());
  // Comparing count with size - offset avoids the sum offset + count, which could overflow.
  if (offset < 0 || count < 0 || offset > size || count > size - offset) RaiseScError(seInvalidInputArgs);
  if (message_encoding_ == ceDER) {
    if (count > 0) stream->WriteBuffer(der.data() + offset, count);
    return 0;
  }
  ToInt32(size);  // the Base64 coder takes 32-bit offsets
  int32_t line = 0;
  int64_t at = offset;
  int64_t left = count;
  // Each group fills a line of 64 characters plus LF. With groups of 48 bytes, 100 bytes give two
  // lines and leave 4, which become a last line of 8 characters if last is set.
  while (left >= GroupSize) {
    TBase64::InternalEncode(der, static_cast<int32_t>(at), GroupSize, work_buffer_, line);
    work_buffer_[static_cast<size_t>(line) + 64] = LF;
    line += 65;
    at += GroupSize;
    left -= GroupSize;
    // Flushes while there is still room for one more line of 65, so the next encode cannot run
    // past the buffer.
    if (line >= WorkBufferSize - 65) {
      stream->WriteBuffer(work_buffer_.data(), line);
      line = 0;
    }
  }
  if (line > 0) stream->WriteBuffer(work_buffer_.data(), line);
  if (!last) return static_cast<int32_t>(left);
  if (left > 0) {
    const int32_t n =
        TBase64::InternalEncode(der, static_cast<int32_t>(at), static_cast<int32_t>(left), work_buffer_, 0);
    work_buffer_[static_cast<size_t>(n)] = LF;
    stream->WriteBuffer(work_buffer_.data(), n + 1);
  }
  return 0;
}

TBytes TScCMSData::UnwrapBytes(const TBytes& message, TScCMSEncoding& encoding) {
  if (message.empty()) RaiseScError(seInvalidInputArgs);
  const auto size = static_cast<int64_t>(message.size());
  // A message of 40 bytes is refused and one of 41 goes on, which also guarantees that the PEM
  // header and its line end lie within the data.
  if (size <= MinMessageLength) RaiseScError(seWrongDataFormat);
  encoding = DetectEncoding(message.data(), size);
  if (encoding == ceDER) return message;
  int64_t body = 0;
  if (encoding == cePEM) {
    body = PEMBodyStart(message.data(), size);
  } else {
    body = MIMEBodyStart(message.data(), size);
    if (body < 0 || body >= size) RaiseScError(seWrongDataFormat);
  }
  TBodyDecoder decoder(encoding == cePEM);
  TBytes result;
  decoder.Feed(message, ToInt32(body), ToInt32(size - body), result);
  decoder.Finish();
  return result;
}

TScCMSEncoding TScCMSData::UnwrapStream(TStream* source, TStream* destination) {
  // The two streams must differ, since reading and writing alternate and would disturb each
  // other's position.
  if (source == nullptr || destination == nullptr || source == destination) RaiseScError(seInvalidInputArgs);
  const int64_t start = source->GetPosition();
  int64_t remaining = source->GetSize() - start;
  if (remaining <= MinMessageLength) RaiseScError(seWrongDataFormat);

  // The first block holds the header (S/MIME headers may need more blocks).
  TBytes block(static_cast<size_t>(std::min<int64_t>(remaining, ReadBlockSize)));
  source->ReadBuffer(block.data(), static_cast<int64_t>(block.size()));
  remaining -= static_cast<int64_t>(block.size());
  const TScCMSEncoding encoding = DetectEncoding(block.data(), static_cast<int64_t>(block.size()));
  if (encoding == ceDER) {
    // DER is not copied: destination stays untouched and source is back where it began, so the
    // caller reads the message from source itself.
    source->SetPosition(start);
    return ceDER;
  }
  int64_t body = 0;
  if (encoding == cePEM) {
    body = PEMBodyStart(block.data(), static_cast<int64_t>(block.size()));
  } else {
    // Each round appends a block and searches again from the start, so an empty line split between
    // two blocks is found. The size is tested before reading: 15 full blocks are 1013760 bytes,
    // under the limit, so a 16th is read, and after it the search gives up.
    while ((body = MIMEBodyStart(block.data(), static_cast<int64_t>(block.size()))) < 0) {
      if (remaining == 0 || static_cast<int64_t>(block.size()) >= MaxMIMEHeadersLength)
        RaiseScError(seWrongDataFormat);
      const size_t had = block.size();
      const auto more = static_cast<size_t>(std::min<int64_t>(remaining, ReadBlockSize));
      block.resize(had + more);
      source->ReadBuffer(block.data() + had, static_cast<int64_t>(more));
      remaining -= static_cast<int64_t>(more);
    }
    // Headers that end exactly at the block's end are fine while more input remains; the first
    // Feed then gets a count of zero.
    if (body >= static_cast<int64_t>(block.size()) && remaining == 0) RaiseScError(seWrongDataFormat);
  }

  TBodyDecoder decoder(encoding == cePEM);
  TBytes decoded;
  const auto write = [&] {
    if (!decoded.empty()) destination->WriteBuffer(decoded.data(), static_cast<int64_t>(decoded.size()));
  };
  const auto blockSize = static_cast<int64_t>(block.size());
  decoder.Feed(block, static_cast<int32_t>(body), static_cast<int32_t>(blockSize - body), decoded);
  write();
  block.resize(static_cast<size_t>(ReadBlockSize));
  while (remaining > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(remaining, ReadBlockSize));
    source->ReadBuffer(block.data(), n);
    remaining -= n;
    decoder.Feed(block, 0, n, decoded);
    write();
  }
  // The footer can be judged only after all input is read, so when this raises, decoded bytes have
  // already gone to destination and the caller must discard them.
  decoder.Finish();
  return encoding;
}

}  // namespace kestro
