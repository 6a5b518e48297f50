// The smart-fetch statements of TDASQLGenerator: the key-only select, the split of a
// statement where the key condition goes, and the data-by-key statement for a group of
// record items.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/CRParser.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessParams.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/DASQLGenerator.h"
#include "dataaccess/MemDataBlocks.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"
#include "platform/Variant.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "DASQLGenerator";

inline TCRFieldDesc* AsCRField(TFieldDesc* field) {
  KESTRO_ASSERT(field != nullptr, UnitName);
  return static_cast<TCRFieldDesc*>(field);
}

}  // namespace

// ---- key-only statement --------------------------------------------------------------------------

void TDASQLGenerator::GenerateSmartFetchKeyOnlySQL(AnsiString& sql, const TFieldDescArray& requiredFields) {
  sql.clear();
  Clear();
  KESTRO_ASSERT(record_set_ != nullptr, UnitName);
  TFieldDescArray keys;
  record_set_->GetKeyFieldDescs(keys, false);
  if (keys.empty()) throw ESmartFetchError("Key fields not found");

  TFieldDescArray columns = keys;
  for (TFieldDesc* field : requiredFields) {
    if (std::find(keys.begin(), keys.end(), field) == keys.end()) columns.push_back(field);
  }
  for (TFieldDesc* item : columns) {
    TCRFieldDesc* field = AsCRField(item);
    if (fields_sb_->Length() > 0) fields_sb_->Append(", ");
    AnsiString ref;
    GetActualFieldName(ref, field, true);
    fields_sb_->Append(ref);
    if (!SameText(field->ActualName, field->Name)) {
      AnsiString quoted;
      QuoteName(quoted, field->Name);
      fields_sb_->Append(" AS ");
      fields_sb_->Append(quoted);
    }
  }

  // The select list of the main SELECT (after a WITH part) gives way to the columns.
  const AnsiString text = RecordSetSQL();
  std::unique_ptr<TSQLParser> parser = GetParserClass()->CreateSQL(text);
  parser->OmitBlank = false;
  parser->OmitComment = true;
  int32_t code = parser->ToAnyLexem({lxWITH, lxSELECT});
  if (code == lxWITH) code = parser->ToAnyLexem({lxSELECT});
  if (code != lxSELECT) return;
  const int64_t selectEnd = parser->CurrPos();
  if (parser->ToAnyLexem({lxFROM}) != lxFROM) return;
  const int64_t fromStart = parser->CurrPos() - static_cast<int64_t>(parser->LexemText().size());

  header_sb_->Append(std::string_view(text).substr(0, static_cast<size_t>(selectEnd)));
  header_sb_->Append(" ");
  middle_sb_->Append(" ");
  middle_sb_->Append(std::string_view(text).substr(static_cast<size_t>(fromStart)));
  AssembleSQL(sql);
}

// ---- preparing the data-by-key statement -----------------------------------------------------------

AnsiString TDASQLGenerator::SmartFetchTextBefore(const TSmartFetchInfo& info) {
  auto* texts = static_cast<const TSmartFetchTexts*>(info.GeneratorData1);
  return texts != nullptr ? texts->Before : AnsiString();
}

AnsiString TDASQLGenerator::SmartFetchTextAfter(const TSmartFetchInfo& info) {
  auto* texts = static_cast<const TSmartFetchTexts*>(info.GeneratorData1);
  return texts != nullptr ? texts->After : AnsiString();
}

void TDASQLGenerator::PrepareSmartFetchDataByKeySQL(std::string_view sql, TSmartFetchInfo& info) {
  // Where a condition goes: after `insertAt` characters, with "(" before the character at
  // the 1-based `parenAt` when the statement already has a condition. The joining text is
  // what the rewriting service puts before a condition (a sentinel condition shows it).
  constexpr std::string_view Sentinel = "\x01";
  AnsiString joining(Sentinel);
  int32_t parenAt = 0;
  int32_t insertAt = 0;
  PrepareWhere(sql, joining, GetParserClass(), true, "&", parenAt, insertAt);
  if (parenAt == -1) throw Exception("Only SELECT statement is allowed");
  joining.resize(joining.rfind(Sentinel));
  const bool paren = insertAt >= parenAt;

  KESTRO_ASSERT(info.ParamsInfo != nullptr, UnitName);
  TDAParamsInfo& occurrences = *info.ParamsInfo;
  for (int i = 0; i < occurrences.Count(); ++i) {
    TDAParamInfo* item = occurrences.Items(i);
    if (item->StartPosition > insertAt) {
      item->SB = footer_sb_.get();
      item->StartPosition -= insertAt;
      item->EndPosition -= insertAt;
    } else if (paren && item->StartPosition >= parenAt) {
      ++item->StartPosition;
      ++item->EndPosition;
    }
  }

  AnsiString before;
  if (paren && parenAt >= 1) {
    const size_t at = static_cast<size_t>(parenAt - 1);
    before.reserve(static_cast<size_t>(insertAt) + 1 + joining.size());
    before.append(sql.substr(0, at));
    before.push_back('(');
    before.append(sql.substr(at, static_cast<size_t>(insertAt) - at));
  } else {
    before.append(sql.substr(0, static_cast<size_t>(insertAt)));
  }
  before += joining;

  auto* texts = static_cast<TSmartFetchTexts*>(info.GeneratorData1);
  const bool ours = std::any_of(smart_fetch_texts_.begin(), smart_fetch_texts_.end(),
                                [&](const std::unique_ptr<TSmartFetchTexts>& t) { return t.get() == texts; });
  if (!ours) {
    smart_fetch_texts_.push_back(std::make_unique<TSmartFetchTexts>());
    texts = smart_fetch_texts_.back().get();
    info.GeneratorData1 = texts;
  }
  texts->Before = std::move(before);
  texts->After = AnsiString(sql.substr(static_cast<size_t>(insertAt)));
}

// ---- the data-by-key statement -------------------------------------------------------------------------

void TDASQLGenerator::AddKeyParam(TDAParamsInfo& paramsInfo, AnsiStringBuilder& sb, TCRFieldDesc* field, void* recBuf,
                                  int32_t index) {
  KESTRO_ASSERT(command_ != nullptr && record_set_ != nullptr, UnitName);
  AddParam(paramsInfo, sb, field, _stCustom, pdInput, index, false, true);
  TDAParamInfo* occurrence = paramsInfo.Items(paramsInfo.Count() - 1);

  TParamDesc* param = command_->AddParam();
  param->SetName(occurrence->ParamName);
  param->SetParamType(occurrence->ParamType);
  Word dataType = field->GetDataType();
  // Out-of-record string and byte types travel as their in-record forms.
  if (dataType == 2) {
    dataType = 1;
  } else if (dataType == 4) {
    dataType = 3;
  } else if (dataType == 30) {
    dataType = 28;
  }
  param->SetDataType(dataType);
  param->SetSubDataType(field->SubDataType());
  param->SetSize(field->GetLength());
  param->SetLineBreakFlag(record_set_->NeedConvertEOL());
  param->SetEncryptMethod(field->EncryptMethod);
  if (field->IsComplex()) {
    param->SetObject(record_set_->GetFieldObject(field, recBuf));
  } else {
    Variant value;
    record_set_->GetFieldAsVariant(field, recBuf, value);
    param->SetValue(value);
  }
  occurrence->ParamRef = param;
}

void TDASQLGenerator::GenerateSmartFetchDataByKeySQL(AnsiString& sql, TSmartFetchInfo& info,
                                                     TDAParamsInfo& paramsInfo, uint8_t* firstItem, int32_t count) {
  KESTRO_ASSERT(record_set_ != nullptr && info.ParamsInfo != nullptr, UnitName);
  Clear();
  positional_markers_ = true;
  paramsInfo.Assign(info.ParamsInfo.get());

  const TFieldDescArray& keys = info.KeyFieldDescs;
  const bool severalKeys = keys.size() > 1;
  conditions_sb_->Append("(");
  PItemHeader item = firstItem;
  for (int32_t row = 0; row < count && item != nullptr; ++row, item = ItemHeader::Next(item)) {
    void* recBuf = ItemHeader::Data(item);
    if (row > 0) conditions_sb_->Append(" OR ");
    if (severalKeys) conditions_sb_->Append("(");
    bool firstKey = true;
    for (TFieldDesc* key : keys) {
      TCRFieldDesc* field = AsCRField(key);
      if (!firstKey) conditions_sb_->Append(" AND ");
      firstKey = false;
      conditions_sb_->Append("(");
      AnsiString ref;
      GetActualFieldName(ref, field, true);
      conditions_sb_->Append(ref);
      if (record_set_->GetNull(field, recBuf)) {
        conditions_sb_->Append(" IS NULL");
      } else {
        conditions_sb_->Append("=");
        AddKeyParam(paramsInfo, *conditions_sb_, field, recBuf, row);
      }
      conditions_sb_->Append(")");
    }
    if (severalKeys) conditions_sb_->Append(")");
  }
  conditions_sb_->Append(") ");

  header_sb_->Append(SmartFetchTextBefore(info));
  footer_sb_->Append(SmartFetchTextAfter(info));
  AssembleSQL(sql);

  // Positions of the whole statement, and the occurrences in text order: those of the text
  // before (no builder), the key parameters, those of the text after.
  std::vector<TDAParamInfo*> ordered;
  ordered.reserve(static_cast<size_t>(paramsInfo.Count()));
  for (int i = 0; i < paramsInfo.Count(); ++i) {
    TDAParamInfo* occurrence = paramsInfo.Items(i);
    if (occurrence->SB != nullptr) {
      const int32_t offset = GetParamOffset(*occurrence);
      occurrence->StartPosition += offset;
      occurrence->EndPosition += offset;
    }
    ordered.push_back(occurrence);
  }
  auto group = [this](const TDAParamInfo* occurrence) {
    if (occurrence->SB == nullptr) return 0;
    return occurrence->SB == conditions_sb_.get() ? 1 : 2;
  };
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const TDAParamInfo* a, const TDAParamInfo* b) { return group(a) < group(b); });
  for (int i = 0; i < static_cast<int>(ordered.size()); ++i) ordered[static_cast<size_t>(i)]->SetIndex(i);

  // The command's descriptors follow, so that positional binding matches the text.
  if (command_ != nullptr) {
    TParamDescs& params = command_->Params();
    int next = 0;
    for (TDAParamInfo* occurrence : ordered) {
      if (occurrence->ParamRef == nullptr) continue;
      const int at = params.IndexOf(occurrence->ParamRef);
      if (at < next) continue;  // not a descriptor of this command, or placed already
      if (at != next) params.Move(at, next);
      ++next;
    }
  }
}

}  // namespace kestro
