// MemData, blob fields: the TBlob of a record's blob field, read, written, sized and
// truncated in the caller's text width.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/CRFunctions.h"
#include "dataaccess/MemDataStore.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "MemData";

[[noreturn]] void RaiseNotBlob() { throw Exception("Field is not BLOB"); }

// Shows the rollback copy for the scope when asked.
struct TRollbackScope {
  TBlob* blob;
  TRollbackScope(TBlob* b, bool fromRollback) : blob(b) { blob->SetUseRollback(fromRollback); }
  ~TRollbackScope() {
    try {
      blob->SetUseRollback(false);
    } catch (...) {
      // A destructor may not throw; the rollback view is a flag and cannot stay half set.
    }
  }
};

}  // namespace

TSharedObject* TData::GetObjectFromBuf(const void* buf) { return static_cast<TSharedObject*>(Load<void*>(buf)); }

void TData::PutObjectToBuf(void* buf, TSharedObject* obj) {
  Store<void*>(buf, obj != nullptr ? obj->GetHandle() : nullptr);
}

TSharedObject* TData::GetFieldObject(TFieldDesc* field, void* recBuf) {
  void* handle = nullptr;
  Word len = 0;
  bool isBlank = false;
  GetField(field, recBuf, &handle, len, false, isBlank);
  return static_cast<TSharedObject*>(handle);
}

TBlob* TData::GetBlob(TFieldDesc* field, void* recBuf) {
  if (!field->IsBlob()) RaiseNotBlob();
  auto* blob = dynamic_cast<TBlob*>(GetFieldObject(field, recBuf));
  if (blob == nullptr) {
    const std::string text =
        "Object for field " + field->Name + " (" + std::to_string(static_cast<int>(field->FieldNo) - 1) + ") = nil";
    RaiseAssertion(UnitName, __LINE__, text.c_str());
  }
  return blob;
}

void TData::SetBlob(TFieldDesc* field, void* recBuf, TBlob* blob) {
  if (!field->IsBlob()) RaiseNotBlob();
  PutObjectToBuf(FieldData(recBuf, *field), blob);
}

int64_t TData::ReadBlobData(TBlob* blob, int64_t position, int64_t count, void* dest, int64_t destCapacity,
                            bool fromRollback, bool asUnicode) {
  TRollbackScope scope(blob, fromRollback);
  if (destCapacity <= 0) return 0;
  if (asUnicode == blob->IsUnicode()) return blob->Read(position, std::min(count == 0 ? destCapacity : count, destCapacity), dest);
  if (asUnicode) {
    // UTF-16 wanted from 8-bit content.
    const int64_t p = blob->UnicodeToAnsiPosition(position);
    const int64_t n = count != 0 ? blob->UnicodeToAnsiPosition(count) : blob->GetSize() - p;
    if (n <= 0) return 0;
    std::string bytes(static_cast<size_t>(n), '\0');
    const int64_t got = blob->Read(p, n, bytes.data());
    bytes.resize(static_cast<size_t>(got));
    const WideString text = Utf8DecodeString(bytes);
    const int64_t size = std::min<int64_t>(2 * static_cast<int64_t>(text.size()), destCapacity & ~int64_t{1});
    std::memcpy(dest, text.data(), static_cast<size_t>(size));
    return size;
  }
  // 8-bit text wanted from UTF-16 content.
  const int64_t p = blob->AnsiToUnicodePosition(position);
  const int64_t n = count != 0 ? blob->AnsiToUnicodePosition(count) : blob->GetSize() - p;
  if (n <= 0) return 0;
  WideString units(static_cast<size_t>(n / 2), u'\0');
  const int64_t got = blob->Read(p, 2 * static_cast<int64_t>(units.size()), units.data());
  units.resize(static_cast<size_t>(got / 2));
  const AnsiString text = Utf8EncodeString(units);
  const int64_t size = std::min<int64_t>(static_cast<int64_t>(text.size()), destCapacity);
  std::memcpy(dest, text.data(), static_cast<size_t>(size));
  return size;
}

int64_t TData::ReadBlob(TFieldDesc* field, void* recBuf, int64_t position, int64_t count, void* dest,
                        int64_t destCapacity, bool fromRollback, bool asUnicode) {
  return ReadBlobData(GetBlob(field, recBuf), position, count, dest, destCapacity, fromRollback, asUnicode);
}

void TData::WriteBlobData(TBlob* blob, int64_t position, int64_t count, const void* source, bool asUnicode) {
  blob->SetCached();
  if (asUnicode == blob->IsUnicode()) {
    blob->Write(position, count, source);
  } else if (blob->IsUnicode()) {
    const WideString text =
        Utf8DecodeString(std::string_view(static_cast<const char*>(source), static_cast<size_t>(count)));
    blob->Write(blob->AnsiToUnicodePosition(position), 2 * static_cast<int64_t>(text.size()), text.data());
  } else {
    const AnsiString text = Utf8EncodeString(
        std::u16string_view(static_cast<const WideChar*>(source), static_cast<size_t>(count / 2)));
    blob->Write(blob->UnicodeToAnsiPosition(position), static_cast<int64_t>(text.size()), text.data());
  }
}

void TData::WriteBlob(TFieldDesc* field, void* recBuf, int64_t position, int64_t count, const void* source,
                      bool asUnicode) {
  WriteBlobData(GetBlob(field, recBuf), position, count, source, asUnicode);
  SetNull(field, recBuf, false);
}

int64_t TData::TruncateBlobData(TBlob* blob, int64_t size, bool asUnicode) {
  blob->SetCached();
  if (asUnicode != blob->IsUnicode())
    size = asUnicode ? blob->UnicodeToAnsiPosition(size) : blob->AnsiToUnicodePosition(size);
  blob->Truncate(size);
  return size;
}

int64_t TData::TruncateBlob(TFieldDesc* field, void* recBuf, int64_t size, bool asUnicode) {
  const int64_t result = TruncateBlobData(GetBlob(field, recBuf), size, asUnicode);
  if (result == 0) SetNull(field, recBuf, true);
  return result;
}

int64_t TData::GetBlobSizeData(TBlob* blob, bool fromRollback, bool asUnicode) {
  TRollbackScope scope(blob, fromRollback);
  if (asUnicode == blob->IsUnicode()) return blob->GetSize();
  return asUnicode ? blob->GetSizeAsUnicode() : blob->GetSizeAsAnsi();
}

int64_t TData::GetBlobSize(TFieldDesc* field, void* recBuf, bool fromRollback, bool asUnicode) {
  if (GetNull(field, recBuf)) return 0;
  return GetBlobSizeData(GetBlob(field, recBuf), fromRollback, asUnicode);
}

void TData::SetBlobSizeData(TBlob* blob, int64_t newSize, bool fromRollback, bool asUnicode) {
  TRollbackScope scope(blob, fromRollback);
  if (asUnicode == blob->IsUnicode()) {
    blob->SetSize(newSize);
  } else if (asUnicode) {
    const int64_t current = blob->GetSizeAsUnicode();
    if (current < newSize)
      blob->SetSize(blob->GetSize() + (newSize - current) / 2);
    else
      blob->SetSize(blob->UnicodeToAnsiPosition(newSize));
  } else {
    const int64_t current = blob->GetSizeAsAnsi();
    if (current < newSize)
      blob->SetSize(blob->GetSize() + (newSize - current) * 2);
    else
      blob->SetSize(blob->AnsiToUnicodePosition(newSize));
  }
}

void TData::SetBlobSize(TFieldDesc* field, void* recBuf, int64_t newSize, bool fromRollback, bool asUnicode) {
  SetNull(field, recBuf, false);
  SetBlobSizeData(GetBlob(field, recBuf), newSize, fromRollback, asUnicode);
}

}  // namespace kestro
