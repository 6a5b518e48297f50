// The abstract record set: value mapping and field encryption.
//
// Mapping. A record keeps every value in its database form. A map rule of the record set
// or of its connection may present a column as another field type; the field list set-up
// stores the rule and the converter on the field descriptor, and every read and write
// that asks for conversion runs through the converter's get or put procedure with the
// record set's one TConvertInfo. Stored dates, times and date-times are held as TDateTime
// in the record while the converters take the caller's form (day number, milliseconds),
// so those pass through a small date buffer.
//
// Encryption. The fields named in EncryptedFields get the encryptor's value procedures
// and a bit in the plain-value bitmap; right after a block is fetched each record's
// encrypted values are decrypted in place and their lengths rewritten.
#include <cstring>
#include <limits>

#include "core/CLRClasses.h"
#include "core/CRTimeStamp.h"
#include "crypto/CREncryption.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CREncryptionBlob.h"
#include "datavalues/MemDataBlob.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Lists.h"
#include "platform/Narrow.h"
#include "platform/Scope.h"
#include "platform/Variant.h"

namespace kestro {

namespace {

bool IsDateType(Word dataType) { return dataType == dtDate || dataType == dtTime || dataType == dtDateTime; }

TDateFormat DateFormatOf(Word dataType) {
  switch (dataType) {
    case dtDate:
      return dfDate;
    case dtTime:
      return dfTime;
    default:
      return dfMSecs;
  }
}

// The caller's form of a date type is at most 8 bytes (an int32 or a double).
constexpr size_t DateBufSize = 8;

TCRMapRules* MapRulesOf(TObject* rules) { return dynamic_cast<TCRMapRules*>(rules); }

TCRMapRules* ConnectionMapRules(const TCRRecordSet& recordSet) {
  TCRConnection* connection = recordSet.GetConnection();
  return connection != nullptr ? MapRulesOf(connection->MapRules()) : nullptr;
}

bool HasRules(const TCRMapRules* rules) { return rules != nullptr && rules->Count() > 0; }

// The field set-up skips a rule that presents the field exactly as it is stored.
bool RuleKeepsField(const TCRMapRule& rule, const TCRFieldDesc& field) {
  const Word type = field.DataType();
  if (rule.FieldType != type) return false;
  const bool lengthSame = rule.FieldLength == -1 || rule.FieldLength == field.Length;
  const bool scaleSame = rule.FieldScale == -1 || rule.FieldScale == field.Scale;
  switch (type) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
      return lengthSame;
    case dtBCD:
    case dtFMTBCD:
      return lengthSame && scaleSame;
    default:
      return true;
  }
}

// The name of a field's type in "Data type can't be encrypted: %s": its database type's
// registered name, else the decimal field type.
AnsiString EncryptionTypeName(const TCRFieldDesc& field) {
  const TDBTypeInfo* info = field.DBType != 0 ? DBTypeInfos().FindTypeInfo(field.DBType) : nullptr;
  return info != nullptr ? info->Name : std::to_string(field.DataType());
}

[[noreturn]] void RaiseCannotEncrypt(const TCRFieldDesc& field) {
  throw Exception("Data type can't be encrypted: " + EncryptionTypeName(field));
}

// The fields named in EncryptedFields, split like every other list of names.
void SplitEncryptedFields(const TCRRecordSet& recordSet, TStringList& names) {
  TCRCommand* command = recordSet.GetCommand();
  TSQLInfo* info = command != nullptr ? command->GetSQLInfo() : DefaultSQLInfo();
  info->SplitNames(recordSet.EncryptedFields(), names, false);
}

// The text of the value whose conversion failed. buf holds the value as the converter
// took it: a stored date type as TDateTime (dateForm False) or in the caller's form
// (dateForm True); dtVarBytes with its length word in front when varBytesPrefixed. The
// text is only for the message: a value that cannot be shown gives the empty text.
AnsiString ValueText(TCRRecordSet& recordSet, const TCRFieldDesc& field, const void* buf, Word len, Word dataType,
                     const TCRMapRule& rule, bool dateForm, bool varBytesPrefixed) {
  if (buf == nullptr) return AnsiString();
  try {
    if (dataType == dtSQLTimeStamp)
      return SQLTimeStampToStr(rule.Format, Load<TSQLTimeStamp>(buf), DefaultFormatSettings());
    double stamp = 0;
    if (dateForm && IsDateType(dataType)) {
      TData::PutDateToBuf(&stamp, buf, field.HasParent(), DateFormatOf(dataType));
      buf = &stamp;
    } else if (varBytesPrefixed && dataType == dtVarBytes) {
      len = Load<Word>(buf);
      buf = static_cast<const uint8_t*>(buf) + sizeof(Word);
    }
    Variant value;
    recordSet.GetDataAsVariant(buf, len, dataType, field.SubDataType(), field.HasParent(), field.Fixed, value, false);
    return VarToStr(value);
  } catch (const std::exception&) {
    return AnsiString();
  }
}

TConvertStatus RunConverter(TConvertProcedure procedure, TConvertInfo& info) {
  return procedure != nullptr ? procedure(info) : csInvalidDataMapping;
}

// Runs change on a blob without leaving a rollback copy behind: a cached blob that had
// none before has the one the change took dropped again.
template <class F>
void ChangeBlobWithoutRollback(TBlob& blob, F&& change) {
  const bool hadRollback = blob.CanRollback();
  change();
  if (blob.Cached() && !hadRollback) blob.Commit();
}

// The key-only rows of smart fetch hold the key and prefetched fields only.
bool KeyRowHolds(const TCRFieldDesc& field) {
  return field.FieldDescKind != fdkData || field.Prefetched || field.SmartFetchKey;
}

}  // namespace

// ---- date buffers ----------------------------------------------------------------------------

void* TCRRecordSet::GetDateTimeBuf(void* valueBuf, Word dataType, bool hasParent, bool convert) {
  if (!IsDateType(dataType)) return valueBuf;
  void* buf = Marshal::AllocHGlobal(dataType == dtDateTime ? 8 : 4);
  if (convert) GetDateFromBuf(valueBuf, buf, hasParent, DateFormatOf(dataType));
  return buf;
}

void TCRRecordSet::PutDateTimeBuf(const void* dateBuf, void* dest, Word dataType, bool hasParent) {
  if (IsDateType(dataType)) PutDateToBuf(dest, dateBuf, hasParent, DateFormatOf(dataType));
}

// ---- rule lookup ----------------------------------------------------------------------------

TOnDemandConverter* TCRRecordSet::FindFieldMapRule(TCRFieldDesc* field, TCRMapRule*& rule) {
  return FindMapRule(field->Name, field->DataType(), field->DBType, field->DBLength, field->DBScale, rule);
}

bool TCRRecordSet::IsMappedTypeEqual(Word ruleType, Word dataType) {
  return ruleType == dataType || (ruleType == dtString && dataType == dtExtString) ||
         (ruleType == dtWideString && dataType == dtExtWideString);
}

TCRMapRule* TCRRecordSet::FindRule(std::string_view name, Word dbType, int32_t dbLength, int32_t dbScale) {
  TCRMapRules* own = CRMapRules();
  TCRMapRules* connection = ConnectionMapRules(*this);
  TCRMapRule* found = nullptr;
  if (own != nullptr) found = own->FindRuleByFieldName(name, dbType, dbLength, dbScale);
  if (found == nullptr && connection != nullptr)
    found = connection->FindRuleByFieldName(name, dbType, dbLength, dbScale);
  if (found == nullptr && own != nullptr) found = own->FindRuleByDBType(dbType, dbLength, dbScale);
  if (found == nullptr && connection != nullptr) found = connection->FindRuleByDBType(dbType, dbLength, dbScale);
  return found;
}

TCRMapRule* TCRRecordSet::FindFieldRule(const TCRFieldDesc& field) {
  return FindRule(field.Name, field.DBType, field.DBLength, field.DBScale);
}

TOnDemandConverter* TCRRecordSet::FindMapRule(std::string_view name, Word dataType, Word dbType, int32_t dbLength,
                                              int32_t dbScale, TCRMapRule*& rule) {
  rule = nullptr;
  TCRMapRule* found = FindRule(name, dbType, dbLength, dbScale);
  if (found == nullptr) return nullptr;

  if (IsMappedTypeEqual(found->FieldType, dataType) && (found->FieldLength == -1 || found->FieldLength == dbLength) &&
      (found->FieldScale == -1 || found->FieldScale == dbScale))
    return nullptr;
  rule = found;

  Word sourceType = dataType;
  if (sourceType == dtVarBytes) sourceType = dtBytes;
  else if (sourceType == dtExtVarBytes) sourceType = dtExtBytes;
  TConverterManager* manager = RulesConverterManager();
  return manager != nullptr ? manager->FindOnDemandConverter(sourceType, found->FieldType) : nullptr;
}

TOnDemandConverter* TCRRecordSet::FindMapRule(Word dataType, Word dbType, int32_t dbLength, int32_t dbScale,
                                              TCRMapRule*& rule) {
  return FindMapRule(std::string_view(), dataType, dbType, dbLength, dbScale, rule);
}

TFetchConverter* TCRRecordSet::FindFetchConverter(std::string_view name, Word dbType, int32_t dbLength,
                                                  int32_t dbScale) {
  if (InEncryptedFieldList(name)) return nullptr;
  TCRMapRule* rule = FindRule(name, dbType, dbLength, dbScale);
  if (rule == nullptr) return nullptr;
  TConverterManager* manager = RulesConverterManager();
  return manager != nullptr ? manager->FindFetchConverter(dbType, dbLength, dbScale, rule->FieldType) : nullptr;
}

TConverterManager* TCRRecordSet::RulesConverterManager() {
  // The converters come from the record set's own rules (the connection's when the
  // record set has none).
  TCRMapRules* own = CRMapRules();
  TCRMapRules* managerRules = own != nullptr ? own : ConnectionMapRules(*this);
  return managerRules != nullptr ? managerRules->GetConverterManager() : nullptr;
}

// ---- field set-up ----------------------------------------------------------------------------

void TCRRecordSet::InitFieldsMapping() {
  TCRMapRules* own = CRMapRules();
  if (own == nullptr || !own->Enabled) return;
  if (!HasRules(own) && !HasRules(ConnectionMapRules(*this))) return;

  const int count = Fields().Count();
  for (int i = 0; i < count; ++i) {
    auto* f = dynamic_cast<TCRFieldDesc*>(Fields().Items(i));
    if (f == nullptr) continue;
    f->MapRule = nullptr;
    f->Converter = nullptr;
    TCRMapRule* rule = nullptr;
    TOnDemandConverter* converter = FindFieldMapRule(f, rule);
    if (rule == nullptr || RuleKeepsField(*rule, *f)) continue;
    f->MapRule = rule;
    if (converter == nullptr) continue;  // read and written unmapped
    f->Converter = converter;
    f->MappedHasValueLen = DataClass()->HasValueLen(converter->DestDataType);
    // A field's length is 16-bit: a longer one of a rule is refused here, once.
    if (rule->FieldLength >= 0) f->MappedLength = CheckedNarrow<Word>(rule->FieldLength, "Field length");
    else if (converter->CalcLength != nullptr) f->MappedLength = converter->CalcLength(f->Length);
    else if (f->MappedHasValueLen) f->MappedLength = 32;
    else f->MappedLength = f->Length;
    if (rule->FieldScale >= 0) f->MappedScale = rule->FieldScale;
    else if (converter->CalcScale != nullptr) f->MappedScale = converter->CalcScale(f->Scale);
    else f->MappedScale = f->Scale;
  }
}

void TCRRecordSet::InitFieldsEncryption() {
  if (Encryptor == nullptr || encrypted_fields_.empty()) return;
  TStringList names;
  SplitEncryptedFields(*this, names);
  int32_t k = 0;
  const int count = Fields().Count();
  for (int i = 0; i < count; ++i) {
    auto* f = dynamic_cast<TCRFieldDesc*>(Fields().Items(i));
    if (f == nullptr) continue;
    if (names.IndexOf(f->Name) < 0 && (f->ActualName.empty() || names.IndexOf(f->ActualName) < 0)) continue;
    if (f->FieldDescKind == fdkCalculated || f->HasParent() || !IsVarLengthDataType(f->DataType()))
      RaiseCannotEncrypt(*f);
    f->EncryptMethod = TCREncryptorUtils::GetEncryptValueProc(Encryptor);
    f->DecryptMethod = TCREncryptorUtils::GetDecryptValueProc(Encryptor);
    f->EncryptedBit = (1 << (k % 8)) | ((k / 8) << 8);
    ++k;
  }
}

bool TCRRecordSet::InEncryptedFieldList(std::string_view name) {
  if (Encryptor == nullptr || encrypted_fields_.empty()) return false;
  TStringList names;
  SplitEncryptedFields(*this, names);
  return names.IndexOf(name) >= 0;
}

// ---- converted reads and writes ---------------------------------------------------------------

void TCRRecordSet::GetConvertedFieldData(TFieldDesc* field, const void* source, Word& len, void* dest) {
  auto* f = dynamic_cast<TCRFieldDesc*>(field);
  if (f == nullptr || f->Converter == nullptr || f->MapRule == nullptr) {
    TMemData::GetFieldData(field, source, len, dest, true);
    return;
  }
  const Word storedType = f->DataType();
  const TCRMapRule& rule = *f->MapRule;
  uint8_t dateBuf[DateBufSize] = {};
  const void* from = source;
  if (IsDateType(storedType)) {
    GetDateFromBuf(source, dateBuf, f->HasParent(), DateFormatOf(storedType));
    from = dateBuf;
  }
  TConvertInfo& info = convert_info_;
  info.StringHeap = &StringHeap();
  info.Source = from;
  info.SourceOffset = 0;
  info.SourceLen = f->HasValueLen() ? len : f->Length;
  info.SourceScale = f->Scale;
  info.Dest = dest;
  info.DestOffset = 0;
  info.DestLen = f->GetLength();
  info.DestScale = f->MappedScale;
  info.IgnoreConvertErrors = rule.IgnoreErrors;
  info.Format = rule.Format;
  info.FormatSettings = &DefaultFormatSettings();
  const TConvertStatus status = RunConverter(f->Converter->GetConverter, info);
  if (status != csSuccess && !rule.IgnoreErrors) {
    const Word storedLen = len;
    len = 0;
    RaiseDataMappingError(f->Name, status, ValueText(*this, *f, source, storedLen, storedType, rule, false, false));
  }
  len = f->MappedHasValueLen ? static_cast<Word>(info.DestLen) : 0;  // within the field's 16-bit length
}

void TCRRecordSet::PutFieldData(TFieldDesc* field, void* dest, void* lenWord, const void* source, Word len,
                                bool needConvert, bool noRound) {
  auto* f = needConvert ? dynamic_cast<TCRFieldDesc*>(field) : nullptr;
  if (f == nullptr || f->Converter == nullptr || f->MapRule == nullptr) {
    TMemData::PutFieldData(field, dest, lenWord, source, len, needConvert, noRound);
    return;
  }
  const Word storedType = f->DataType();
  const TCRMapRule& rule = *f->MapRule;
  const bool viaDateBuf = IsDateType(storedType);
  uint8_t dateBuf[DateBufSize] = {};
  TConvertInfo& info = convert_info_;
  info.StringHeap = &StringHeap();
  info.Source = source;
  info.SourceOffset = 0;
  info.SourceLen = f->MappedHasValueLen ? len : f->GetLength();
  info.SourceScale = f->MappedScale;
  info.Dest = viaDateBuf ? static_cast<void*>(dateBuf) : dest;
  info.DestOffset = 0;
  info.DestLen = f->Length;
  info.DestScale = f->Scale;
  info.IgnoreConvertErrors = rule.IgnoreErrors;
  info.Format = rule.Format;
  info.FormatSettings = &DefaultFormatSettings();
  const TConvertStatus status = RunConverter(f->Converter->PutConverter, info);
  const bool lengthWord = f->HasValueLen() && lenWord != nullptr;
  if (status != csSuccess && !rule.IgnoreErrors) {
    if (lengthWord) Store<Word>(lenWord, 0);
    RaiseDataMappingError(f->Name, status,
                          ValueText(*this, *f, source, len, f->GetDataType(), rule, true, true));
  }
  if (lengthWord) Store<Word>(lenWord, static_cast<Word>(info.DestLen));  // within the field's 16-bit length
  if (viaDateBuf) PutDateToBuf(dest, dateBuf, f->HasParent(), DateFormatOf(storedType));
}

void* TCRRecordSet::GetPlainDataBuf(TFieldDesc* field, void* valueBuf, Word& len, Word& dataType, bool& hasParent,
                                    bool& fixed, bool& nativeBuffer) {
  auto* f = dynamic_cast<TCRFieldDesc*>(field);
  if (f == nullptr || f->Converter == nullptr || f->MapRule == nullptr)
    return TMemData::GetPlainDataBuf(field, valueBuf, len, dataType, hasParent, fixed, nativeBuffer);
  const Word mappedType = f->GetDataType();
  const int32_t size = DataClass()->GetFieldDataSize(mappedType, f->GetLength());
  void* buf = Marshal::AllocHGlobal(size > 0 ? size : 1);
  {
    ScopeFail onFailure([&] { Marshal::FreeHGlobal(buf); });
    if (IsDateType(mappedType)) {
      uint8_t dateBuf[DateBufSize] = {};
      GetFieldData(field, valueBuf, len, dateBuf, true);
      PutDateTimeBuf(dateBuf, buf, mappedType, false);
    } else {
      GetFieldData(field, valueBuf, len, buf, true);
      // The converters give a dtVarBytes value its length word in front; the buffer
      // handed back holds the value as a record slot does, the bytes alone.
      if (mappedType == dtVarBytes) {
        auto* bytes = static_cast<uint8_t*>(buf);
        len = Load<Word>(bytes);
        if (len > f->GetLength()) len = f->GetLength();
        std::memmove(bytes, bytes + sizeof(Word), len);
      }
    }
  }
  dataType = mappedType;
  nativeBuffer = false;
  hasParent = false;
  fixed = false;
  return buf;
}

// ---- decryption after a fetch ----------------------------------------------------------------

namespace {

// Decrypts one stored value of a fetched record in place and writes back its length.
void DecryptFieldValue(TCRRecordSet& recordSet, TCRFieldDesc& field, void* recBuf) {
  const Word type = recordSet.GetEncryptionDataType(field.DataType());
  uint8_t* slot = TData::FieldData(recBuf, field);
  int32_t length = 0;
  TCRDecryptedDataType result = ddtNonEncrypted;
  switch (type) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
      const bool heap = type == dtExtString || type == dtExtWideString || type == dtExtVarBytes;
      auto* place = heap ? Load<uint8_t*>(slot) : slot;
      const bool wide = type == dtWideString || type == dtExtWideString;
      const bool text = wide || type == dtString || type == dtExtString;
      const Word kind = wide ? ecWideString : text ? ecString : ecBytes;
      const int32_t stored = TData::GetValueLen(recBuf, field);
      length = stored;
      if (place == nullptr || length <= 0) return;
      // Decrypting never makes the stored 16-bit length longer.
      field.DecryptMethod(place, kind, length, result);
      if (result == ddtNonEncrypted) break;
      if (length < 0) length = 0;
      if (wide) {
        TData::SetValueLen(recBuf, field, static_cast<Word>(length / 2));
        Store<WideChar>(place + length, 0);
      } else if (text) {
        TData::SetValueLen(recBuf, field, static_cast<Word>(length));
        place[length] = 0;
      } else if (type == dtBytes) {
        // A fixed-length value keeps its length; the room behind the plain bytes is
        // zeroed so that no cipher bytes remain in it.
        if (length < stored) std::memset(place + length, 0, static_cast<size_t>(stored - length));
      } else {
        TData::SetValueLen(recBuf, field, static_cast<Word>(length));
      }
      break;
    }
    case dtBlob: {
      auto* blob = dynamic_cast<TBlob*>(TData::GetObjectFromBuf(slot));
      if (blob == nullptr || recordSet.Encryptor == nullptr) return;
      const int64_t size = blob->GetSize();
      if (size <= 0 || size > std::numeric_limits<int32_t>::max()) return;
      length = static_cast<int32_t>(size);
      DecryptBlobValue(*recordSet.Encryptor, *blob, length, result);
      if (result != ddtNonEncrypted && length == 0) ChangeBlobWithoutRollback(*blob, [&] { blob->Clear(); });
      break;
    }
    case dtMemo:
    case dtWideMemo: {
      auto* blob = dynamic_cast<TBlob*>(TData::GetObjectFromBuf(slot));
      if (blob == nullptr) return;
      const int64_t size = blob->GetSize();
      if (size <= 0 || size > std::numeric_limits<int32_t>::max()) return;
      TBytes content(static_cast<size_t>(size));
      blob->Read(0, size, content.data());
      const bool unicode = blob->IsUnicode();
      length = unicode ? static_cast<int32_t>(size / 2) : static_cast<int32_t>(size);
      if (length <= 0) return;
      field.DecryptMethod(content.data(), unicode ? ecWideMemo : ecMemo, length, result);
      if (result == ddtNonEncrypted) break;
      if (length < 0) length = 0;
      ChangeBlobWithoutRollback(*blob, [&] {
        blob->Clear();
        if (length > 0) blob->Write(0, length, content.data());
      });
      break;
    }
    default:
      RaiseCannotEncrypt(field);
  }
  if (result == ddtError && length == 0) recordSet.SetNull(&field, recBuf, true);
  else recordSet.SetNotNullBit(&field, recBuf, result == ddtDecrypted);
}

}  // namespace

void TCRRecordSet::DecryptRecord(void* recBuf) {
  if (Encryptor == nullptr) return;
  // The plain-value bitmap runs up to the smart-fetch trailer.
  if (fetch_status_offset_ > encrypted_bits_offset_)
    std::memset(static_cast<uint8_t*>(recBuf) + encrypted_bits_offset_, 0,
                static_cast<size_t>(fetch_status_offset_ - encrypted_bits_offset_));
  const int count = Fields().Count();
  for (int i = 0; i < count; ++i) {
    auto* f = dynamic_cast<TCRFieldDesc*>(Fields().Items(i));
    if (f == nullptr || !f->DecryptMethod) continue;
    if (smart_fetch_state_ == sfKeyOnly && !KeyRowHolds(*f)) continue;
    if (GetNull(f, recBuf)) continue;
    DecryptFieldValue(*this, *f, recBuf);
  }
}

}  // namespace kestro
