// The Firebird record set: the names of the field builder (the long column names of the
// object API, the table an array column is read from) and the characters of a text column.
//
// The XSQLVAR names hold 31 (vtGDS) or 67 (vtGDS7) bytes; a Firebird 4 client gives the
// whole names through the statement's output IMessageMetadata, which the field builder
// then uses in their place.
#include <firebird/Interface.h>

#include <vector>

#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCDataTypeMap.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

// An XSQLDA holds at most 32767 entries (its counts are 16-bit): no statement has more
// columns, so a larger count is not taken as it stands.
constexpr unsigned kMaxColumns = 32767;

}  // namespace

std::vector<TGDSColumnNames> TGDSRecordSet::ReadLongNames(Firebird::IMessageMetadata* metadata,
                                                          Firebird::IStatus* status, bool useUnicode,
                                                          const std::function<void()>& checkStatus) {
  std::vector<TGDSColumnNames> names;
  if (metadata == nullptr) return names;
  Firebird::CheckStatusWrapper wrapper(status);
  unsigned count = metadata->getCount(&wrapper);
  checkStatus();
  if (count > kMaxColumns) count = kMaxColumns;
  names.resize(count);
  using TGetter = const char* (Firebird::IMessageMetadata::*)(Firebird::CheckStatusWrapper*, unsigned);
  const struct {
    TMetaField Field;
    TGetter Get;
  } getters[] = {{mfSqlName, &Firebird::IMessageMetadata::getField<Firebird::CheckStatusWrapper>},
                 {mfRelName, &Firebird::IMessageMetadata::getRelation<Firebird::CheckStatusWrapper>},
                 {mfOwnName, &Firebird::IMessageMetadata::getOwner<Firebird::CheckStatusWrapper>},
                 {mfAliasName, &Firebird::IMessageMetadata::getAlias<Firebird::CheckStatusWrapper>}};
  for (unsigned i = 0; i < count; ++i) {
    for (const auto& getter : getters) {
      const char* text = (metadata->*getter.Get)(&wrapper, i);
      checkStatus();
      if (text == nullptr) continue;
      AnsiString name;
      ClientCStrToString(name, text, useUnicode);
      names[i][getter.Field] = std::move(name);
    }
  }
  return names;
}

AnsiString TGDSRecordSet::ColumnName(const TSQLVARAccessor& entry, const TGDSColumnNames* longNames,
                                     TMetaField which) {
  if (longNames != nullptr && (*longNames)[which].has_value()) return *(*longNames)[which];
  switch (which) {
    case mfSqlName:
      return entry.SqlName();
    case mfRelName:
      return entry.RelName();
    case mfOwnName:
      return entry.OwnName();
    default:
      return entry.AliasName();
  }
}

std::vector<TGDSColumnNames> TGDSRecordSet::ReadCommandLongNames() {
  TGDS* gds = GetGDS();
  if (gds == nullptr || gds->GetOOApiVersion() < ooVer4 || gds_command_ == nullptr) return {};
  Firebird::IMessageMetadata* metadata = gds_command_->GetOutputMetadata();
  if (metadata == nullptr) return {};
  return gds->Call([&] {
    return ReadLongNames(metadata, gds_command_->GetOOStatus(), GetUseUnicode(),
                         [this] { gds_command_->CheckOOStatus(); });
  });
}

AnsiString TGDSRecordSet::ArrayTableName(const TIBCFieldDesc& field, const AnsiString& relName) const {
  AnsiString name = Trim(GetFieldTableName(field));
  // Without a tables list the field has no table information: the relation name as given.
  if (name.empty()) return Trim(relName);
  TSQLInfo* info = gds_command_ != nullptr ? gds_command_->GetSQLInfo() : nullptr;
  if (info != nullptr && info->IsQuoted(name)) name = info->Unquote(name);
  return name;
}

int32_t GetFieldCharLength(const TIBCFieldDesc& field) {
  if ((field.DBType == ibcChar || field.DBType == ibcVarchar) && field.CharLength > 0)
    return field.DBLength / field.CharLength;
  return field.DBLength;
}

}  // namespace kestro
