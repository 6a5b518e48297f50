// CRDataTypeMap, byte-type converters: from dtBytes, dtVarBytes, dtExtBytes and dtExtVarBytes
// to the other field data types.
#include "typemap/CRDataTypeMapConvBytes.h"

#include <algorithm>
#include <cstring>

#include "core/CRFunctions.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "typemap/CRDataTypeMapConvRawInternal.h"

namespace kestro {

using namespace convraw_detail;

namespace {

using H = TDataConverterHelpers;

// The bytes of a source and their count.
struct TByteSource {
  const uint8_t* bytes;
  int32_t count;
  bool var;  // the count came from a length word
};

TByteSource ReadSource(const TConvertInfo& ci, Word sourceType) {
  static const uint8_t none[1] = {0};
  const uint8_t* base = static_cast<const uint8_t*>(ci.Source);
  const bool ext = sourceType == dtExtBytes || sourceType == dtExtVarBytes;
  const bool var = sourceType == dtVarBytes || sourceType == dtExtVarBytes;
  if (ext) {
    base = static_cast<const uint8_t*>(H::LoadSlotPointer(ci.Source));
    if (base == nullptr) return {none, 0, var};
  }
  if (!var) return {base, std::max(ci.SourceLen, 0), false};
  // The length word is signed: 32768 and more count as no bytes.
  const int32_t count = Load<int16_t>(base);
  return {base + 2, std::max(count, 0), true};
}

TConvertStatus ToFixed(TConvertInfo& ci, Word sourceType, Word destType) {
  const TByteSource s = ReadSource(ci, sourceType);
  return RawToFixed(
      destType, s.count, [&s](uint8_t* out, int32_t count) { std::memcpy(out, s.bytes, static_cast<size_t>(count)); },
      ci.Dest, ci.IgnoreConvertErrors, false, csInvalidBinaryValue);
}

TConvertStatus ToString(TConvertInfo& ci, Word sourceType, Word destType) {
  const TByteSource s = ReadSource(ci, sourceType);
  const bool ignore = ci.IgnoreConvertErrors;
  if (destType == dtString || destType == dtExtString) {
    AnsiString text;
    int32_t length = s.count;
    if (s.var) {
      text.assign(reinterpret_cast<const char*>(s.bytes), static_cast<size_t>(length));
    } else {
      H::BytesToAnsiText(s.bytes, length, text);
    }
    ci.SourceLen = length;
    if (destType == dtString)
      return H::WriteAnsiString(text.c_str(), ci.SourceOffset, ci.SourceLen, static_cast<char*>(ci.Dest),
                                ci.DestOffset, ci.DestLen, ignore);
    void* buffer = H::LoadSlotPointer(ci.Dest);
    const TConvertStatus status = H::WriteExtAnsiString(ci.StringHeap, text.c_str(), ci.SourceOffset, ci.SourceLen,
                                                        buffer, ci.DestOffset, ci.DestLen, ignore);
    H::StoreSlotPointer(ci.Dest, buffer);
    return status;
  }
  WideString text;
  int32_t length = s.count;
  if (s.var) {
    length = (s.count + 1) / 2;
    text.assign(static_cast<size_t>(length), u'\0');
    if (s.count > 0) std::memcpy(text.data(), s.bytes, static_cast<size_t>(s.count));
  } else {
    H::BytesToWideText(s.bytes, length, text);
  }
  ci.SourceLen = length;
  if (destType == dtWideString)
    return H::WriteWideString(text.c_str(), ci.SourceOffset, ci.SourceLen, static_cast<WideChar*>(ci.Dest),
                              ci.DestOffset, ci.DestLen, ignore);
  void* buffer = H::LoadSlotPointer(ci.Dest);
  const TConvertStatus status = H::WriteExtWideString(ci.StringHeap, text.c_str(), ci.SourceOffset, ci.SourceLen,
                                                      buffer, ci.DestOffset, ci.DestLen, ignore);
  H::StoreSlotPointer(ci.Dest, buffer);
  return status;
}

TConvertStatus ToBytes(TConvertInfo& ci, Word sourceType, Word destType) {
  const TByteSource s = ReadSource(ci, sourceType);
  const bool ignore = ci.IgnoreConvertErrors;
  ci.SourceLen = s.count;
  switch (destType) {
    case dtBytes:
      return H::WriteBytes(s.bytes, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    case dtVarBytes:
      return H::WriteVarBytes(s.bytes, ci.SourceOffset, ci.SourceLen, ci.Dest, ci.DestOffset, ci.DestLen, ignore);
    default: {
      void* buffer = H::LoadSlotPointer(ci.Dest);
      const TConvertStatus status =
          destType == dtExtBytes
              ? H::WriteExtBytes(ci.StringHeap, s.bytes, ci.SourceOffset, ci.SourceLen, buffer, ci.DestOffset,
                                 ci.DestLen, ignore)
              : H::WriteExtVarBytes(ci.StringHeap, s.bytes, ci.SourceOffset, ci.SourceLen, buffer, ci.DestOffset,
                                    ci.DestLen, ignore);
      H::StoreSlotPointer(ci.Dest, buffer);
      return status;
    }
  }
}

TConvertStatus ToVariant(TConvertInfo& ci, Word sourceType) {
  const TByteSource s = ReadSource(ci, sourceType);
  const int32_t offset = std::max(ci.SourceOffset, 0);
  const int32_t count = std::max(s.count - offset, 0);
  const int32_t bounds[2] = {0, count - 1};
  Variant array = CreateVarArray(bounds, varByte);
  if (count > 0) {
    std::memcpy(VarArrayLock(array), s.bytes + offset, static_cast<size_t>(count));
    VarArrayUnlock(array);
  }
  H::SlotVariant(ci.Dest).Value = std::move(array);
  ci.SourceLen = count;
  return csSuccess;
}

TConvertStatus ToBlob(TConvertInfo& ci, Word sourceType) {
  const TByteSource s = ReadSource(ci, sourceType);
  ci.SourceLen = s.count;
  TBlob* blob = H::SlotBlob(ci.Dest);
  KESTRO_ASSERT(blob != nullptr, "CRDataTypeMap");
  return H::WriteBytesToBlob(s.bytes, ci.SourceOffset, ci.SourceLen, blob, ci.DestOffset, ci.DestLen,
                             ci.IgnoreConvertErrors);
}

TConvertStatus ToGuid(TConvertInfo& ci, Word sourceType) {
  const TByteSource s = ReadSource(ci, sourceType);
  ci.SourceLen = s.count;
  return H::BytesToGuidString(s.bytes, ci.SourceLen, static_cast<char*>(ci.Dest), ci.DestLen,
                              ci.IgnoreConvertErrors);
}

}  // namespace

TConvertStatus TBytesConverters::BytesToInt8(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtInt8); }
TConvertStatus TBytesConverters::BytesToUInt8(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtUInt8); }
TConvertStatus TBytesConverters::BytesToInt16(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtInt16); }
TConvertStatus TBytesConverters::BytesToUInt16(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtUInt16); }
TConvertStatus TBytesConverters::BytesToInt32(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtInt32); }
TConvertStatus TBytesConverters::BytesToUInt32(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtUInt32); }
TConvertStatus TBytesConverters::BytesToInt64(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtInt64); }
TConvertStatus TBytesConverters::BytesToUInt64(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtUInt64); }
TConvertStatus TBytesConverters::BytesToSingle(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtSingle); }
TConvertStatus TBytesConverters::BytesToFloat(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtFloat); }
TConvertStatus TBytesConverters::BytesToExtended(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtExtended); }
TConvertStatus TBytesConverters::BytesToBCD(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtBCD); }
TConvertStatus TBytesConverters::BytesToFMTBCD(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtFMTBCD); }
TConvertStatus TBytesConverters::BytesToBoolean(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtBoolean); }
TConvertStatus TBytesConverters::BytesToDate(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtDate); }
TConvertStatus TBytesConverters::BytesToTime(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtTime); }
TConvertStatus TBytesConverters::BytesToDateTime(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtDateTime); }
TConvertStatus TBytesConverters::BytesToSQLTimeStamp(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtSQLTimeStamp); }
TConvertStatus TBytesConverters::BytesToSQLTimeStampOffset(TConvertInfo& ci) { return ToFixed(ci, dtBytes, dtSQLTimeStampOffset); }
TConvertStatus TBytesConverters::BytesToString(TConvertInfo& ci) { return ToString(ci, dtBytes, dtString); }
TConvertStatus TBytesConverters::BytesToExtString(TConvertInfo& ci) { return ToString(ci, dtBytes, dtExtString); }
TConvertStatus TBytesConverters::BytesToWideString(TConvertInfo& ci) { return ToString(ci, dtBytes, dtWideString); }
TConvertStatus TBytesConverters::BytesToExtWideString(TConvertInfo& ci) { return ToString(ci, dtBytes, dtExtWideString); }
TConvertStatus TBytesConverters::BytesToBytes(TConvertInfo& ci) { return ToBytes(ci, dtBytes, dtBytes); }
TConvertStatus TBytesConverters::BytesToVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtBytes, dtVarBytes); }
TConvertStatus TBytesConverters::BytesToExtBytes(TConvertInfo& ci) { return ToBytes(ci, dtBytes, dtExtBytes); }
TConvertStatus TBytesConverters::BytesToExtVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtBytes, dtExtVarBytes); }
TConvertStatus TBytesConverters::BytesToVariant(TConvertInfo& ci) { return ToVariant(ci, dtBytes); }
TConvertStatus TBytesConverters::BytesToBlob(TConvertInfo& ci) { return ToBlob(ci, dtBytes); }
TConvertStatus TBytesConverters::BytesToGuid(TConvertInfo& ci) { return ToGuid(ci, dtBytes); }

TConvertStatus TBytesConverters::VarBytesToInt8(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtInt8); }
TConvertStatus TBytesConverters::VarBytesToUInt8(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtUInt8); }
TConvertStatus TBytesConverters::VarBytesToInt16(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtInt16); }
TConvertStatus TBytesConverters::VarBytesToUInt16(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtUInt16); }
TConvertStatus TBytesConverters::VarBytesToInt32(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtInt32); }
TConvertStatus TBytesConverters::VarBytesToUInt32(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtUInt32); }
TConvertStatus TBytesConverters::VarBytesToInt64(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtInt64); }
TConvertStatus TBytesConverters::VarBytesToUInt64(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtUInt64); }
TConvertStatus TBytesConverters::VarBytesToSingle(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtSingle); }
TConvertStatus TBytesConverters::VarBytesToFloat(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtFloat); }
TConvertStatus TBytesConverters::VarBytesToExtended(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtExtended); }
TConvertStatus TBytesConverters::VarBytesToBCD(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtBCD); }
TConvertStatus TBytesConverters::VarBytesToFMTBCD(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtFMTBCD); }
TConvertStatus TBytesConverters::VarBytesToBoolean(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtBoolean); }
TConvertStatus TBytesConverters::VarBytesToDate(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtDate); }
TConvertStatus TBytesConverters::VarBytesToTime(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtTime); }
TConvertStatus TBytesConverters::VarBytesToDateTime(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtDateTime); }
TConvertStatus TBytesConverters::VarBytesToSQLTimeStamp(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtSQLTimeStamp); }
TConvertStatus TBytesConverters::VarBytesToSQLTimeStampOffset(TConvertInfo& ci) { return ToFixed(ci, dtVarBytes, dtSQLTimeStampOffset); }
TConvertStatus TBytesConverters::VarBytesToString(TConvertInfo& ci) { return ToString(ci, dtVarBytes, dtString); }
TConvertStatus TBytesConverters::VarBytesToExtString(TConvertInfo& ci) { return ToString(ci, dtVarBytes, dtExtString); }
TConvertStatus TBytesConverters::VarBytesToWideString(TConvertInfo& ci) { return ToString(ci, dtVarBytes, dtWideString); }
TConvertStatus TBytesConverters::VarBytesToExtWideString(TConvertInfo& ci) { return ToString(ci, dtVarBytes, dtExtWideString); }
TConvertStatus TBytesConverters::VarBytesToBytes(TConvertInfo& ci) { return ToBytes(ci, dtVarBytes, dtBytes); }
TConvertStatus TBytesConverters::VarBytesToVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtVarBytes, dtVarBytes); }
TConvertStatus TBytesConverters::VarBytesToExtBytes(TConvertInfo& ci) { return ToBytes(ci, dtVarBytes, dtExtBytes); }
TConvertStatus TBytesConverters::VarBytesToExtVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtVarBytes, dtExtVarBytes); }
TConvertStatus TBytesConverters::VarBytesToVariant(TConvertInfo& ci) { return ToVariant(ci, dtVarBytes); }
TConvertStatus TBytesConverters::VarBytesToBlob(TConvertInfo& ci) { return ToBlob(ci, dtVarBytes); }
TConvertStatus TBytesConverters::VarBytesToGuid(TConvertInfo& ci) { return ToGuid(ci, dtVarBytes); }

TConvertStatus TBytesConverters::ExtBytesToInt8(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtInt8); }
TConvertStatus TBytesConverters::ExtBytesToUInt8(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtUInt8); }
TConvertStatus TBytesConverters::ExtBytesToInt16(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtInt16); }
TConvertStatus TBytesConverters::ExtBytesToUInt16(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtUInt16); }
TConvertStatus TBytesConverters::ExtBytesToInt32(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtInt32); }
TConvertStatus TBytesConverters::ExtBytesToUInt32(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtUInt32); }
TConvertStatus TBytesConverters::ExtBytesToInt64(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtInt64); }
TConvertStatus TBytesConverters::ExtBytesToUInt64(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtUInt64); }
TConvertStatus TBytesConverters::ExtBytesToSingle(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtSingle); }
TConvertStatus TBytesConverters::ExtBytesToFloat(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtFloat); }
TConvertStatus TBytesConverters::ExtBytesToExtended(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtExtended); }
TConvertStatus TBytesConverters::ExtBytesToBCD(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtBCD); }
TConvertStatus TBytesConverters::ExtBytesToFMTBCD(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtFMTBCD); }
TConvertStatus TBytesConverters::ExtBytesToBoolean(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtBoolean); }
TConvertStatus TBytesConverters::ExtBytesToDate(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtDate); }
TConvertStatus TBytesConverters::ExtBytesToTime(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtTime); }
TConvertStatus TBytesConverters::ExtBytesToDateTime(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtDateTime); }
TConvertStatus TBytesConverters::ExtBytesToSQLTimeStamp(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtSQLTimeStamp); }
TConvertStatus TBytesConverters::ExtBytesToSQLTimeStampOffset(TConvertInfo& ci) { return ToFixed(ci, dtExtBytes, dtSQLTimeStampOffset); }
TConvertStatus TBytesConverters::ExtBytesToString(TConvertInfo& ci) { return ToString(ci, dtExtBytes, dtString); }
TConvertStatus TBytesConverters::ExtBytesToExtString(TConvertInfo& ci) { return ToString(ci, dtExtBytes, dtExtString); }
TConvertStatus TBytesConverters::ExtBytesToWideString(TConvertInfo& ci) { return ToString(ci, dtExtBytes, dtWideString); }
TConvertStatus TBytesConverters::ExtBytesToExtWideString(TConvertInfo& ci) { return ToString(ci, dtExtBytes, dtExtWideString); }
TConvertStatus TBytesConverters::ExtBytesToBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtBytes, dtBytes); }
TConvertStatus TBytesConverters::ExtBytesToVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtBytes, dtVarBytes); }
TConvertStatus TBytesConverters::ExtBytesToExtBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtBytes, dtExtBytes); }
TConvertStatus TBytesConverters::ExtBytesToExtVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtBytes, dtExtVarBytes); }
TConvertStatus TBytesConverters::ExtBytesToVariant(TConvertInfo& ci) { return ToVariant(ci, dtExtBytes); }
TConvertStatus TBytesConverters::ExtBytesToBlob(TConvertInfo& ci) { return ToBlob(ci, dtExtBytes); }
TConvertStatus TBytesConverters::ExtBytesToGuid(TConvertInfo& ci) { return ToGuid(ci, dtExtBytes); }

TConvertStatus TBytesConverters::ExtVarBytesToInt8(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtInt8); }
TConvertStatus TBytesConverters::ExtVarBytesToUInt8(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtUInt8); }
TConvertStatus TBytesConverters::ExtVarBytesToInt16(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtInt16); }
TConvertStatus TBytesConverters::ExtVarBytesToUInt16(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtUInt16); }
TConvertStatus TBytesConverters::ExtVarBytesToInt32(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtInt32); }
TConvertStatus TBytesConverters::ExtVarBytesToUInt32(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtUInt32); }
TConvertStatus TBytesConverters::ExtVarBytesToInt64(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtInt64); }
TConvertStatus TBytesConverters::ExtVarBytesToUInt64(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtUInt64); }
TConvertStatus TBytesConverters::ExtVarBytesToSingle(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtSingle); }
TConvertStatus TBytesConverters::ExtVarBytesToFloat(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtFloat); }
TConvertStatus TBytesConverters::ExtVarBytesToExtended(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtExtended); }
TConvertStatus TBytesConverters::ExtVarBytesToBCD(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtBCD); }
TConvertStatus TBytesConverters::ExtVarBytesToFMTBCD(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtFMTBCD); }
TConvertStatus TBytesConverters::ExtVarBytesToBoolean(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtBoolean); }
TConvertStatus TBytesConverters::ExtVarBytesToDate(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtDate); }
TConvertStatus TBytesConverters::ExtVarBytesToTime(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtTime); }
TConvertStatus TBytesConverters::ExtVarBytesToDateTime(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtDateTime); }
TConvertStatus TBytesConverters::ExtVarBytesToSQLTimeStamp(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtSQLTimeStamp); }
TConvertStatus TBytesConverters::ExtVarBytesToSQLTimeStampOffset(TConvertInfo& ci) { return ToFixed(ci, dtExtVarBytes, dtSQLTimeStampOffset); }
TConvertStatus TBytesConverters::ExtVarBytesToString(TConvertInfo& ci) { return ToString(ci, dtExtVarBytes, dtString); }
TConvertStatus TBytesConverters::ExtVarBytesToExtString(TConvertInfo& ci) { return ToString(ci, dtExtVarBytes, dtExtString); }
TConvertStatus TBytesConverters::ExtVarBytesToWideString(TConvertInfo& ci) { return ToString(ci, dtExtVarBytes, dtWideString); }
TConvertStatus TBytesConverters::ExtVarBytesToExtWideString(TConvertInfo& ci) { return ToString(ci, dtExtVarBytes, dtExtWideString); }
TConvertStatus TBytesConverters::ExtVarBytesToBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtVarBytes, dtBytes); }
TConvertStatus TBytesConverters::ExtVarBytesToVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtVarBytes, dtVarBytes); }
TConvertStatus TBytesConverters::ExtVarBytesToExtBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtVarBytes, dtExtBytes); }
TConvertStatus TBytesConverters::ExtVarBytesToExtVarBytes(TConvertInfo& ci) { return ToBytes(ci, dtExtVarBytes, dtExtVarBytes); }
TConvertStatus TBytesConverters::ExtVarBytesToVariant(TConvertInfo& ci) { return ToVariant(ci, dtExtVarBytes); }
TConvertStatus TBytesConverters::ExtVarBytesToBlob(TConvertInfo& ci) { return ToBlob(ci, dtExtVarBytes); }
TConvertStatus TBytesConverters::ExtVarBytesToGuid(TConvertInfo& ci) { return ToGuid(ci, dtExtVarBytes); }

}  // namespace kestro
