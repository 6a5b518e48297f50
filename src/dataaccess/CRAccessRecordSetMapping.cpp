// The abstract record set: value mapping and field encryption. The base maps nothing:
// values are read and written in their stored form and nothing is decrypted.
#include "dataaccess/CRAccessRecordSet.h"

namespace kestro {

void TCRRecordSet::GetFieldData(TFieldDesc* field, const void* source, Word& len, void* dest, bool needConvert) {
  TMemData::GetFieldData(field, source, len, dest, needConvert);
}

void TCRRecordSet::PutFieldData(TFieldDesc* field, void* dest, void* lenWord, const void* source, Word len,
                                bool needConvert, bool noRound) {
  TMemData::PutFieldData(field, dest, lenWord, source, len, needConvert, noRound);
}

void* TCRRecordSet::GetPlainDataBuf(TFieldDesc* field, void* valueBuf, Word& len, Word& dataType, bool& hasParent,
                                    bool& fixed, bool& nativeBuffer) {
  return TMemData::GetPlainDataBuf(field, valueBuf, len, dataType, hasParent, fixed, nativeBuffer);
}

TOnDemandConverter* TCRRecordSet::FindFieldMapRule(TCRFieldDesc* field, TCRMapRule*& rule) {
  return FindMapRule(field->Name, field->DataType(), field->DBType, field->DBLength, field->DBScale, rule);
}

TOnDemandConverter* TCRRecordSet::FindMapRule(std::string_view name, Word dataType, Word dbType, int32_t dbLength,
                                              int32_t dbScale, TCRMapRule*& rule) {
  (void)name;
  (void)dataType;
  (void)dbType;
  (void)dbLength;
  (void)dbScale;
  rule = nullptr;
  return nullptr;
}

bool TCRRecordSet::InEncryptedFieldList(std::string_view name) {
  (void)name;
  return false;
}

void TCRRecordSet::InitFieldsMapping() {}

void TCRRecordSet::InitFieldsEncryption() {}

void TCRRecordSet::DecryptRecord(void* recBuf) { (void)recBuf; }

}  // namespace kestro
