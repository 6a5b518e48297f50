// Firebird arrays: the array type of a column and the array literal (see IBCArray.h).
#include <cstdlib>
#include <cstring>

#include "core/CRParser.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesTransaction.h"
#include "firebird/IBCError.h"
#include "firebird/IBCParser.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

constexpr int StatusVectorLength = ISC_STATUS_LENGTH;

// Text of one element of the literal; text values are quoted with their quotes doubled.
AnsiString ElementText(const Variant& v) {
  switch (v.VType()) {
    case varSmallint: case varInteger:
      return IntToStr(v.AsInteger());
    case varSingle: case varDouble:
      return FloatToStr(v.AsDouble());
    case varDate:
      return DateTimeToStr(v.AsDate());
    case varBoolean:
      return v.AsBoolean() ? "True" : "False";
    default: {
      AnsiString out = "'";
      for (char c : VarToStr(v)) {
        if (c == '\'') out += '\'';
        out += c;
      }
      out += '\'';
      return out;
    }
  }
}

}  // namespace

// ---- the array type ----------------------------------------------------------------------------

TIBCArrayType::TIBCArrayType(TGDSConnection* connection, TGDSTransaction* transaction, const AnsiString& tableName,
                             const AnsiString& columnName, bool describe)
    : connection_(connection), transaction_(transaction), table_name_(tableName), column_name_(columnName) {
  const bool both = connection != nullptr && transaction != nullptr;
  db_handle_ = std::make_unique<isc_db_handle>(both ? connection->GetDatabaseHandle() : 0);
  tr_handle_ = std::make_unique<isc_tr_handle>(both ? transaction->GetHandle() : 0);
  Init();
  if (describe) Describe(tableName, columnName);
}

TIBCArrayType* TIBCArrayType::CreateWithHandles(isc_db_handle dbHandle, isc_tr_handle trHandle,
                                                const AnsiString& tableName, const AnsiString& columnName,
                                                bool describe) {
  auto* type = new TIBCArrayType(nullptr, nullptr, tableName, columnName, false);
  *type->db_handle_ = dbHandle;
  *type->tr_handle_ = trHandle;
  if (describe) {
    ScopeFail onFailure([&] { type->Release(); });
    type->Describe(tableName, columnName);
  }
  return type;
}

void TIBCArrayType::Init() {
  TGDS* gds = connection_ != nullptr && connection_->GetGDS() != nullptr ? connection_->GetGDS() : GDSList->Find("");
  desc_type_ = DescTypeOf(gds);
  status_vector_ = std::make_unique<ISC_STATUS[]>(StatusVectorLength);
  desc_.assign(static_cast<size_t>(DescSize(desc_type_)), 0);
  accessor_ = std::make_unique<TDescAccessor>(desc_type_, desc_.data());
}

void TIBCArrayType::SetConnection(TGDSConnection* value) {
  if (value != nullptr) SetDbHandle(value->GetDatabaseHandle());
  connection_ = value;
}

void TIBCArrayType::SetTransaction(TGDSTransaction* value) {
  if (value != nullptr) SetTrHandle(value->GetHandle());
  transaction_ = value;
}

TGDS* TIBCArrayType::GetGDS() const {
  if (connection_ != nullptr && connection_->GetGDS() != nullptr) return connection_->GetGDS();
  return GDSList->GetGDS("");
}

void TIBCArrayType::Describe(const AnsiString& tableName, const AnsiString& columnName) {
  ClearAttributes();
  TGDS* gds = GetGDS();
  ISC_STATUS* status = status_vector_.get();
  const ISC_STATUS result = gds->Call([&] {
    return gds->isc_array_lookup_bounds(status, db_handle_.get(), tr_handle_.get(), tableName.c_str(),
                                        columnName.c_str(), reinterpret_cast<ISC_ARRAY_DESC*>(desc_.data()));
  });
  if (result > 0) gds->RaiseStatusVectorError(status, connection_ != nullptr && connection_->UseUnicode());
  table_name_ = tableName;
  column_name_ = columnName;
  Name = tableName + "." + columnName;
  const int dims = accessor_->GetDimensions();
  if (dims < 1) {
    Size = 0;
    return;
  }
  if (dims > MaxArrayDimensions) RaiseError(SArrayDimensionInvalid);
  Size = accessor_->GetUpperBound(0) - accessor_->GetLowerBound(0) + 1;
  LowBound = accessor_->GetLowerBound(0);
  DataType = dtArray;
  NormalizeElementType(*accessor_);
  // The absolute value of an 8-bit scale.
  const Word scale = static_cast<Word>(std::abs(static_cast<int>(accessor_->GetScale())));
  const Word length = accessor_->GetLength();
  TIBCArrayType* level = this;
  for (int k = 1;; ++k) {
    auto* attribute = new TAttribute();
    attribute->Owner = level;
    attribute->Scale = scale;
    attribute->Length = length;
    level->Attributes().Add(attribute);
    // One attribute a level: at most the 16 dimensions.
    attribute->AttributeNo = static_cast<Word>(level->GetAttributeCount());
    if (k == dims) {
      TVarType varType;
      int32_t size;
      GetElementTypeInfo(*accessor_, varType, attribute->DataType, size);
      attribute->Size = size;
      break;
    }
    attribute->DataType = dtArray;
    attribute->Size = 8;
    TIBCArrayType* next = connection_ != nullptr && transaction_ != nullptr
                              ? new TIBCArrayType(connection_, transaction_, tableName, columnName, false)
                              : CreateWithHandles(*db_handle_, *tr_handle_, tableName, columnName, false);
    attribute->SetObjectType(next);
    next->Release();  // the attribute holds the only reference
    next->Name = level->Name + "[" + IntToStr(level->GetAttributeCount()) + "]";
    std::memcpy(next->desc_.data(), level->desc_.data(), desc_.size());
    next->LowBound = accessor_->GetLowerBound(k);
    next->Size = accessor_->GetUpperBound(k) - accessor_->GetLowerBound(k) + 1;
    next->DataType = dtArray;
    level = next;
  }
}

// ---- the array literal -------------------------------------------------------------------------

void TCustomIBCArray::GetAsString(AnsiString& text) {
  Variant v;
  GetArrayAsVariant(v);
  if (v.IsNull()) {
    text.clear();
    return;
  }
  const int dims = VarArrayDimCount(v);
  std::vector<TArrayPair> pairs(static_cast<size_t>(dims));
  size_t total = 1;
  for (int d = 0; d < dims; ++d) {
    pairs[static_cast<size_t>(d)] = {VarArrayLowBound(v, d + 1), VarArrayHighBound(v, d + 1)};
    total *= static_cast<size_t>(std::max<int64_t>(int64_t{pairs[static_cast<size_t>(d)].High} - pairs[static_cast<size_t>(d)].Low + 1, 0));
  }
  std::vector<int32_t> indices(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) indices[k] = pairs[k].Low;
  text.assign(static_cast<size_t>(dims), '(');
  for (size_t n = 0; n < total; ++n) {
    text += ElementText(VarArrayGet(v, indices));
    // Advance: "; " inside the last dimension; ")" for each level closed, then ", " and
    // the "(" of the levels that open again.
    int closed = 0;
    size_t j = indices.size();
    while (j-- > 0) {
      if (indices[j] < pairs[j].High) {
        ++indices[j];
        break;
      }
      indices[j] = pairs[j].Low;
      ++closed;
    }
    if (closed == 0) {
      text += "; ";
      continue;
    }
    text.append(static_cast<size_t>(closed), ')');
    if (n + 1 < total) {
      text += ", ";
      text.append(static_cast<size_t>(closed), '(');
    }
  }
  if (total == 0) text.append(static_cast<size_t>(dims), ')');
}

void TCustomIBCArray::SetAsString(std::string_view text) {
  const std::vector<TArrayPair> pairs = DescPairs();
  std::vector<int32_t> indices(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) indices[k] = pairs[k].Low;
  std::unique_ptr<TIBCParser> parser = CreateParser<TIBCParser>(text);
  // Blanks come back so that two strings written next to each other ('it''s') are
  // known as one string with a quote inside.
  parser->OmitBlank = false;
  parser->OmitComment = true;
  parser->ToBegin();
  bool negative = false;
  AnsiString lexem;
  for (int32_t code = parser->GetNext(lexem); code != lcEnd; code = parser->GetNext(lexem)) {
    Variant value;
    if (code == lcNumber) {
      AnsiString number = (negative ? "-" : "") + lexem;
      // An exponent follows a number as an identifier E<digits>, or E, a sign and digits.
      AnsiString next;
      const int32_t after = parser->GetNext(next);
      const AnsiString upper = UpperCase(next);
      if (after == lcIdent && upper.size() > 1 && upper[0] == 'E' &&
          upper.find_first_not_of("0123456789", 1) == AnsiString::npos) {
        number += upper;
      } else if (after == lcIdent && upper == "E") {
        AnsiString sign, digits;
        parser->GetNext(sign);
        if ((sign == "-" || sign == "+") && parser->GetNext(digits) == lcNumber) number += "E" + sign + digits;
        else RaiseError(SArrayInvalidValue);
      } else {
        parser->Back();
      }
      switch (item_type_) {
        case dtInt16: case dtInt32:
          value = Variant(StrToInt(number));
          break;
        case dtFloat:
          value = Variant(StrToFloat(number));
          break;
        case dtDate: case dtTime: case dtDateTime:
          value = Variant::FromDate(StrToDateTime(number));
          break;
        case dtBoolean:
          value = Variant(Variant(number).AsBoolean());
          break;
        default:
          RaiseError(SArrayInvalidValue);
      }
    } else if (code == lcString) {
      AnsiString s = lexem;
      // A doubled quote splits the text into strings that touch.
      for (;;) {
        AnsiString more;
        if (parser->GetNext(more) != lcString) {
          parser->Back();
          break;
        }
        s += "'" + more;
      }
      if (item_type_ == dtString) value = Variant(s);
      else if (item_type_ == dtBoolean) value = Variant(Variant(s).AsBoolean());
      else RaiseError(SArrayInvalidValue);
    } else {
      negative = code != lcBlank && lexem == "-" ? true : (code == lcBlank ? negative : false);
      continue;
    }
    negative = false;
    PutItem(indices, value);
    // Last dimension fastest; after the last element every index is back at its lower
    // bound, so further values start again at the first element.
    for (size_t j = indices.size(); j-- > 0;) {
      if (indices[j] < pairs[j].High) {
        ++indices[j];
        break;
      }
      indices[j] = pairs[j].Low;
    }
  }
}

}  // namespace kestro
