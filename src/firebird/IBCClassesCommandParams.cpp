// The Firebird command's parameters: binding values into the input descriptor, describing
// parameters from the server and reading output values back.
#include <firebird/Interface.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/CRFunctions.h"
#include "core/CRTimeStamp.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/MemDataValues.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCClassesBlob.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConsts.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesTransaction.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCTimeZone.h"
#include "platform/Ascii.h"
#include "platform/Bcd.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

constexpr char kSTimeZoneParamsNotSupported[] = "Time zone parameter values are not supported";

// IsTimeZoneType tests these four codes as one range, 102 to 105, so they must stay consecutive.
// SqlTypeChoice binds the two Ex kinds as the server's TZ_EX types and the other two as the plain
// TZ types.
constexpr Word dtTimeTZEx = 102;
constexpr Word dtTimeStampTZEx = 103;
constexpr Word dtTimeTZ = 104;
constexpr Word dtTimeStampTZ = 105;

// The longest value an XSQLVAR carries inline: sqllen is a signed 16-bit field.
constexpr int32_t kMaxInlineLength = kMaxSqlLen;

// WriteLongParamValue asks this before it turns an over-long value into a blob: a parameter of
// another server type cannot take a blob id in its place.
bool IsBlobDBType(Word dbType) { return dbType == ibcBlob || dbType == ibcText; }

// The two DECFLOAT types are left out on purpose of the check below: a decimal floating-point
// value can itself be a NaN or an infinity, while these types cannot hold one.
bool IsExactNumericDBType(Word dbType) {
  switch (dbType) {
    case ibcSmallint: case ibcInteger: case ibcBigint: case ibcDecimal: case ibcNumeric: case ibcInt128:
      return true;
    default:
      return false;
  }
}

// A NaN or an infinity has no value in an exact numeric column: the server would store a
// bound of the type (NaN) or fail on the conversion. It is refused before the call.
void CheckExactNumericValue(TIBCParamDesc* param, double value) {
  // A finite value passes for every type, and a NaN or an infinity still passes for a type outside
  // the exact numerics, such as a double.
  if (std::isfinite(value) || !IsExactNumericDBType(param->DBType)) return;
  throw Exception(Format(SNonFiniteParamValue, {std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf", param->GetName()}));
}

// An inline length for an XSQLVAR: never above what the signed 16-bit field holds.
uint16_t InlineLength(int64_t n) { return static_cast<uint16_t>(std::clamp<int64_t>(n, 0, kMaxInlineLength)); }

// This test decides how a value is sized and written, while IsInputEntry decides which descriptor
// the entry goes into. The two differ for pdInputOutput alone.
bool IsInputDirection(TParamDirection d) { return d == pdUnknown || d == pdInput; }
// The entries that take an input descriptor entry.
bool IsInputEntry(TParamDirection d) { return d == pdUnknown || d == pdInput || d == pdInputOutput; }

bool IsTimeZoneType(Word dataType) { return dataType >= dtTimeTZEx && dataType <= dtTimeStampTZ; }

// The types whose binary form is made from decimal text by the client's object interface
// (WriteDecimalText) and turned back into text by ReadDecimalOutValue.
bool IsDecimalDBType(int32_t dbType) { return dbType == ibcInt128 || dbType == ibcDecFloat16 || dbType == ibcDecFloat34; }

// Raised by WriteInputMoment when a date-time value cannot be written in the parameter's time-zone
// form.
[[noreturn]] void RaiseTimeZoneNotSupported() { throw ENotSupportedException(kSTimeZoneParamsNotSupported); }

// The settings with "." as the decimal separator, for the texts the server reads.
const TFormatSettings& PointSettings() {
  // Built once, on the first call, from the default settings of that moment. A later change of the
  // defaults does not reach this copy.
  static const TFormatSettings settings = [] {
    TFormatSettings s = DefaultFormatSettings();
    s.DecimalSeparator = '.';
    return s;
  }();
  return settings;
}

AnsiString ReplaceChar(AnsiString text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

// The length of the longest UTF-8 prefix of text within capacity bytes that ends at a
// character boundary.
size_t Utf8Prefix(std::string_view text, size_t capacity) {
  if (text.size() <= capacity) return text.size();
  // Here text[n] is the first byte that would be cut off. If it is a continuation byte, the cut is
  // inside a character and moves back to that character's lead byte. With "abc" plus a two-byte
  // character (5 bytes) and capacity 4, text[4] is a continuation byte, so n becomes 3 and the
  // whole character is dropped.
  size_t n = capacity;
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// The bytes of a binary value: a byte array or a text's bytes.
std::string_view BytesOf(const Variant& value) {
  // The returned view points into the variant's own storage, so it is good only while the value
  // exists and is not changed.
  if (const AnsiString* s = value.StringPtr()) return *s;
  const TVarArray* array = value.ArrayDesc();
  const void* data = TIBCParamDesc::GetVariantBytes(value);
  if (data == nullptr || array == nullptr) return {};
  // Both bounds are inclusive: 0 and 9 give 10 bytes. An empty array has a high bound below its
  // low bound, which gives 0 or less and so an empty view.
  const int32_t count = VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
  return std::string_view(static_cast<const char*>(data), count > 0 ? static_cast<size_t>(count) : 0);
}

// The data types whose input items InputValueItemSize sizes by their values.
bool IsVariableItemType(Word dataType) {
  // The list must match the cases of InputValueItemSize. A type sized there but absent here would
  // have its chunk buffer allocated without looking at its values, and a longer value would not
  // fit.
  switch (dataType) {
    case dtString: case dtFixedChar: case dtWideString: case dtFixedWideChar: case dtBytes: case dtVarBytes:
      return true;
    default:
      return false;
  }
}

// The least item size an input value needs: a text or byte value longer than its
// parameter's size still gets all of its bytes (the server, not the binder, refuses a value
// too long for its column). A value longer than an inline value may be goes as a blob and
// needs no more than the longest inline value. 0 for the other types.
int32_t InputValueItemSize(TIBCParamDesc* param, const Variant& value) {
  // Counted in 64 bits because a wide text's length is multiplied by 3 before the result is
  // capped.
  int64_t n = 0;
  switch (param->GetDataType()) {
    case dtString: case dtFixedChar:
      // A UTF-16 unit becomes at most 3 bytes of UTF-8 (a surrogate pair takes 4 bytes for its two
      // units), so a wide text of 10 units asks for 10 * 3 + 3 = 33 bytes.
      if (const AnsiString* s = value.StringPtr()) n = static_cast<int64_t>(s->size()) + 3;
      else if (const WideString* w = value.WideStringPtr()) n = static_cast<int64_t>(w->size()) * 3 + 3;
      else n = static_cast<int64_t>(value.AsString().size()) + 3;
      break;
    case dtWideString: case dtFixedWideChar:
      if (const WideString* w = value.WideStringPtr()) n = static_cast<int64_t>(w->size()) * 3 + 4;
      else if (const AnsiString* s = value.StringPtr()) n = static_cast<int64_t>(s->size()) + 4;
      else n = static_cast<int64_t>(value.AsString().size()) + 4;
      break;
    case dtBytes: case dtVarBytes:
      // The 2 extra bytes are room for the length prefix that WriteInputBytes puts before a
      // dtVarBytes value.
      n = static_cast<int64_t>(BytesOf(value).size()) + 2;
      break;
    default:
      return 0;
  }
  // The cap keeps a value that will travel as a blob from claiming an item buffer of its full
  // length: a text of 100000 bytes asks for no more than kMaxInlineLength + 4.
  return static_cast<int32_t>(std::min<int64_t>(n, kMaxInlineLength + 4));
}

// The 16 bytes of a GUID text ("{...}" or bare, hyphens anywhere): the first 32
// hexadecimal digits in text order. Fewer digits, or another character among them, is
// refused.
void GuidTextToBytes(const AnsiString& text, uint8_t* dest) {
  std::string_view body = text;
  // The 36 characters after the brace are the 32 digits and 4 hyphens of the usual form, so the
  // closing brace is cut off here and does not count as a digit.
  if (!body.empty() && body.front() == '{') body = body.substr(1, 36);
  AnsiString digits;
  digits.reserve(32);
  for (char c : body) {
    if (c == '-') continue;
    // Whatever follows the 32nd digit is ignored, not refused.
    if (digits.size() == 32) break;
    digits += c;
  }
  if (digits.size() < 32) throw EConvertError("'" + text + "' is not a valid GUID value");
  for (size_t i = 0; i < 16; ++i) {
    const int hi = AsciiHexValue(digits[2 * i]);
    const int lo = AsciiHexValue(digits[2 * i + 1]);
    // The digits are checked pair by pair while dest is being filled, so dest may already hold the
    // bytes before the bad pair when this throws.
    if (hi < 0 || lo < 0) throw EConvertError("'" + text + "' is not a valid GUID value");
    dest[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
}

// The inverse of GuidTextToBytes: the bytes are printed in storage order with no swapping. The
// hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
AnsiString BytesToGuidText(const uint8_t* b) {
  static const char hex[] = "0123456789ABCDEF";
  AnsiString s = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  s += '}';
  return s;
}

// A decimal value as the 64-bit integer of its digits and its scale (decimal places).
// More than 18 digits do not fit the integer and raise the overflow error.
int64_t BcdToScaledInt(const TBcd& bcd, int32_t& scale) {
  scale = BcdScale(bcd);
  AnsiString text = BcdToStr(bcd, PointSettings());
  // The digits keep a leading minus, which from_chars accepts, and lose the point, which it does
  // not. The text "-0.05" with scale 2 becomes "-005", which parses to -5.
  AnsiString digits;
  digits.reserve(text.size());
  for (char c : text)
    if (c != '.') digits += c;
  int64_t result = 0;
  // Only digits from the first nonzero one on are counted, so leading zeros do not push a small
  // fraction over the limit: "0.000123" has three.
  size_t significant = 0;
  bool leading = true;
  for (char c : digits) {
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++significant;
  }
  // Any 18-digit number fits a signed 64-bit integer, whose largest value has 19 digits, so the
  // count alone settles the question and no 19-digit value is tried.
  if (significant > 18) throw EBcdOverflowException("BCD overflow");
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  if (parsed.ec != std::errc()) throw EBcdOverflowException("BCD overflow");
  return result;
}

TBcd ValueAsBcd(const Variant& value) { return VarToBcd(value); }

int32_t Get16(const void* p) { return Load<uint16_t>(p); }

}  // namespace

// ---- the walk -------------------------------------------------------------------------------

int32_t TGDSCommand::BindEntryCount() const {
  // A command with a parent binds the parent's parameters once per row of the chunk: 3 parameters
  // and 100 rows make 300 entries.
  if (parent_command_ != nullptr) return parent_command_->ParamsInfo().Count() * batch_iters_;
  return params_->Count();
}

// Maps a flat index to a parameter, a row and an item. Row is the place in the parameter's item
// buffer and counts from 0 in each chunk, while Item is the place in its array of values. With 3
// parameters and batch_offset_ 100, index 7 is parameter 1, row 2, item 102.
TGDSCommand::TBindEntry TGDSCommand::BindEntry(int32_t index) const {
  if (parent_command_ != nullptr) {
    const int32_t n = parent_command_->ParamsInfo().Count();
    TParamDesc* param = parent_command_->ParamsInfo().Items(index % n)->ParamRef;
    return {static_cast<TIBCParamDesc*>(param), index / n, batch_offset_ + index / n};
  }
  return {static_cast<TIBCParamDesc*>(params_->Items(index)), 0, batch_offset_};
}

// Fills bind_entries_ with what BindEntry returns for each index, but without a division and a
// parameter lookup per entry. The counting, sizing and binding steps walk this list, so it must be
// refilled when the number of entries or the parameters change.
void TGDSCommand::CollectBindEntries(int32_t entries) {
  bind_entries_.resize(static_cast<size_t>(std::max(entries, 0)));
  if (parent_command_ == nullptr) {
    for (int32_t i = 0; i < entries; ++i) bind_entries_[static_cast<size_t>(i)] = BindEntry(i);
    return;
  }
  // Row after row of the parent's parameters, as BindEntry numbers them.
  auto& info = parent_command_->ParamsInfo();
  const int32_t n = info.Count();
  if (n <= 0) return;
  // The parent's parameters, looked up once for all rows.
  bind_columns_.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) bind_columns_[static_cast<size_t>(k)] = static_cast<TIBCParamDesc*>(info.Items(k)->ParamRef);
  TBindEntry* out = bind_entries_.data();
  int32_t i = 0;
  for (int32_t row = 0; i < entries; ++row)
    for (int32_t k = 0; k < n && i < entries; ++k, ++i) *out++ = {bind_columns_[static_cast<size_t>(k)], row, batch_offset_ + row};
}

// ---- binding --------------------------------------------------------------------------------

void TGDSCommand::WriteParams() {
  // The short path for a plain batch chunk. When it declines, it has not touched the descriptors,
  // and the working lists it began to fill are set up again below.
  if (WritePlainChunk()) return;
  int32_t entries = BindEntryCount();
  int32_t inCount = 0;
  int32_t unbound = 0;
  object_params_ = false;
  long_values_.clear();
  CollectBindEntries(entries);
  // Needs bind_entries_ filled. It also sets object_params_, which was reset above and tells
  // WriteBlobsAndArrays later whether it has work.
  bool needDescribe = CountBindEntries(entries, inCount, unbound);
  // An unbound input gets no descriptor entry, while an unbound output keeps its place.
  // BindEntries counts its positions by the same rule, and the two must stay in step.
  AllocSQLDAs(inCount - unbound, entries - inCount);
  in_sqlda_->SetSqld(static_cast<int16_t>(inCount - unbound));  // at most the 32767 entries AllocSQLDA takes
  if (!needDescribe && sql_type_ == qtInsertReturning) needDescribe = true;
  if (needDescribe) {
    // A negative result is the number of output parameters the describe step had to add, negated.
    // Subtracting it raises the count: -2 means two more entries.
    const int32_t described = DescribeParams(false, inCount);
    if (parent_command_ == nullptr) entries = BindEntryCount();
    else if (described < 0) entries -= described;
  }
  const TIBCItemSizeFacts facts = ItemSizeFacts();

  // The rows of a batch chunk share each parameter's item buffer and every row's entry
  // points into it: the buffer is sized once for the chunk's longest value, before any row
  // is bound, so it never moves under the entries bound before it.
  if (needDescribe) CollectBindEntries(entries);  // the describe step may have changed them
  const bool chunk = parent_command_ != nullptr && batch_iters_ > 1;
  const int32_t columns = chunk ? parent_command_->ParamsInfo().Count() : 0;
  chunk_columns_.assign(static_cast<size_t>(std::max(columns, 0)), TChunkColumn{});
  for (int32_t k = 0; k < columns && k < entries; ++k) {
    TIBCParamDesc* param = bind_entries_[static_cast<size_t>(k)].Param;
    // A Direct column has its values read straight from the DML array, past the item accessors.
    // That is limited to the exact class, since a derived one may have accessors of its own, and
    // to values that are neither time-zone values nor objects.
    if (param != nullptr && param->ClassType() == TIBCParamDesc::StaticClass() && !param->IsTimeZoneParam() &&
        !param->IsBlobOrObjectDataType())
      chunk_columns_[static_cast<size_t>(k)].Direct = true;
  }
  bind_nulls_.assign(static_cast<size_t>(entries), 2);  // 2: not read yet
  if (chunk) SizeChunkColumns(entries, columns);
  BindEntries(entries, chunk, columns, facts);
}

// Counts the input entries (inCount) and those of them without a binding (unbound), and returns
// whether an output lacks a type, size or scale that the server has to supply.
bool TGDSCommand::CountBindEntries(int32_t entries, int32_t& inCount, int32_t& unbound) {
  bool needDescribe = false;
  int32_t maxString = -1;  // the connection's longest string size, asked only for an output text
  for (int32_t i = 0; i < entries; ++i) {
    TIBCParamDesc* param = bind_entries_[static_cast<size_t>(i)].Param;
    if (param == nullptr) continue;
    // The blob types are tested as a range of codes, so dtMemo has to lie between dtBlob and
    // dtWideMemo.
    if ((param->GetDataType() >= dtBlob && param->GetDataType() <= dtWideMemo) || param->GetDataType() == dtArray)
      object_params_ = true;
    if (IsInputEntry(param->GetParamType())) {
      ++inCount;
      if (!param->GetIsBound()) ++unbound;
      continue;
    }
    if (!needDescribe) needDescribe = OutputNeedsDescribe(param, maxString);
  }
  return needDescribe;
}

// Tells whether an output is too vaguely declared to bind. maxString is a cache owned by the
// caller: -1 means not asked yet, and the first output text with a size fetches it for the rest of
// the walk.
bool TGDSCommand::OutputNeedsDescribe(TIBCParamDesc* param, int32_t& maxString) {
  switch (param->GetDataType()) {
    case dtUnknown:
      return true;
    case dtString: case dtWideString: case dtFixedChar: case dtFixedWideChar: case dtBytes: case dtVarBytes: {
      // A text or bytes output of no size or of the connection's open size.
      const int32_t size = param->GetSize();
      if (size == 0) return true;
      if (maxString < 0) maxString = connection_ != nullptr ? TIBCParamDesc::StaticClass()->GetMaxStringSize(connection_) : 0;
      return size == maxString;
    }
    case dtFMTBCD:
      // A scale of 0 cannot be told from a scale that was not set, so the server is asked.
      return param->GetScale() == 0;
    default:
      return false;
  }
}

// Reads the connection's settings once per binding pass, so that AllocItemBuffer receives them
// ready-made and they need not be looked up for every entry.
TIBCItemSizeFacts TGDSCommand::ItemSizeFacts() const {
  TIBCItemSizeFacts facts;
  facts.UseUnicode = gds_connection_->UseUnicode();
  facts.CharLength = gds_connection_->GetCharLength();
  facts.SQLDialect = gds_connection_->SQLDialect();
  facts.Firebird4 = IsServerVersionAtLeast(4);
  return facts;
}

// Returns the value itself, not a copy. A column of -1 stands for an entry outside a chunk, which
// goes through GetItemRef, as does an item outside the DML array's range.
Variant& TGDSCommand::BindItem(int32_t column, TIBCParamDesc* param, int32_t item) {
  TDMLArray* items = column >= 0 && chunk_columns_[static_cast<size_t>(column)].Direct ? param->GetDMLArray() : nullptr;
  if (items != nullptr && item >= 0 && static_cast<size_t>(item) < items->size()) return (*items)[static_cast<size_t>(item)];
  return param->GetItemRef(item);
}

// Remembers the answer per entry, because sizing and binding both need it: 2 is unknown, 1 null, 0
// not null. For a Direct column null means a clear variant in the DML array.
bool TGDSCommand::BindItemNull(int32_t i, int32_t column, TIBCParamDesc* param, int32_t item) {
  uint8_t& known = bind_nulls_[static_cast<size_t>(i)];
  if (known == 2) {
    if (column >= 0 && chunk_columns_[static_cast<size_t>(column)].Direct)
      known = BindItem(column, param, item).IsClear() ? 1 : 0;
    else
      known = param->GetItemNull(item) ? 1 : 0;
  }
  return known == 1;
}

// Finds the longest value of each text or byte column over all rows of the chunk. BindEntries
// allocates the shared buffer at a column's first row, so a size taken from that row alone would
// be too small for a longer value further down.
void TGDSCommand::SizeChunkColumns(int32_t entries, int32_t columns) {
  // Only texts and bytes need more than their parameter's own item size.
  bool anyVariable = false;
  for (int32_t k = 0; k < columns && k < entries; ++k) {
    TIBCParamDesc* param = bind_entries_[static_cast<size_t>(k)].Param;
    // A missing parameter counts as variable here, which merely lets the walk run. The walk itself
    // skips it.
    anyVariable = anyVariable || param == nullptr || IsVariableItemType(param->GetDataType());
  }
  // The column follows the entry index and wraps to 0 after the last column. With 3 columns,
  // entries 0 to 5 have columns 0, 1, 2, 0, 1, 2.
  for (int32_t i = 0, column = 0; anyVariable && i < entries; ++i, column = column + 1 == columns ? 0 : column + 1) {
    const TBindEntry& entry = bind_entries_[static_cast<size_t>(i)];
    TIBCParamDesc* param = entry.Param;
    if (param == nullptr || !IsVariableItemType(param->GetDataType())) continue;
    if (!IsInputDirection(param->GetParamType()) || !param->GetIsBound()) continue;
    if (BindItemNull(i, column, param, entry.Item)) continue;
    int32_t& size = chunk_columns_[static_cast<size_t>(column)].ItemSize;
    size = std::max(size, InputValueItemSize(param, BindItem(column, param, entry.Item)));
  }
}

// Gives every bound entry its descriptor slot, item buffer, value, type and character set. inPos
// and outPos number the two descriptors separately, since inputs and outputs may be mixed in the
// list.
void TGDSCommand::BindEntries(int32_t entries, bool chunk, int32_t columns, const TIBCItemSizeFacts& facts) {
  int32_t inPos = 0;
  int32_t outPos = 0;
  for (int32_t i = 0, column = chunk ? 0 : -1; i < entries;
       ++i, column = !chunk ? -1 : column + 1 == columns ? 0 : column + 1) {
    const TBindEntry entry = bind_entries_[static_cast<size_t>(i)];
    TIBCParamDesc* param = entry.Param;
    if (param == nullptr) continue;
    TSQLVARAccessor* var;
    if (IsInputEntry(param->GetParamType())) {
      // Leaves before inPos moves, so an unbound input uses up no slot. AllocSQLDAs was given a
      // count without these.
      if (!param->GetIsBound()) continue;
      var = in_sqlda_->Vars(inPos++);
    } else {
      const int32_t k = outPos++;
      // The position has already advanced, so an unbound output leaves a gap. ReadOutParams counts
      // outputs the same way, and without the gap later outputs would be read from the wrong
      // entries.
      if (!param->GetIsBound() || k >= out_sqlda_->Sqln()) continue;
      var = out_sqlda_->Vars(k);
    }
    const TParamDirection direction = param->GetParamType();
    Variant& value = BindItem(column, param, entry.Item);
    bool isNull = BindItemNull(i, column, param, entry.Item);

    if (chunk) {
      TChunkColumn& plan = chunk_columns_[static_cast<size_t>(column)];
      // The same count and size for every row of the chunk: an input's buffer is sized by
      // its first row.
      if (!plan.BufferSized || direction > pdInput) param->AllocItemBuffer(batch_iters_, var, plan.ItemSize, facts);
      plan.BufferSized = true;
    } else {
      // Only a pure input that is not null asks for room by its value. For the rest, 0 leaves the
      // size to the parameter's own type and size.
      const int32_t minItemSize = IsInputDirection(direction) && !isNull ? InputValueItemSize(param, value) : 0;
      param->AllocItemBuffer(batch_iters_, var, minItemSize, facts);
    }

    WriteEntry(param, var, value, isNull, entry.Row, chunk ? &chunk_columns_[static_cast<size_t>(column)] : nullptr);
    // The marker is the position of the parameter in the described statement: the column in a
    // chunk, where rows repeat the same parameters, and otherwise the slot just taken, which is
    // inPos - 1.
    if (IsInputEntry(direction)) MarkInputCharset(var, chunk ? column : inPos - 1);
  }
}

// Writes one value and fills in its descriptor entry. The value goes first, because the writers
// set lengths and scales that the type choice leaves in place, and the blob override and the data
// pointer come last. plan is null outside a chunk.
void TGDSCommand::WriteEntry(TIBCParamDesc* param, TSQLVARAccessor* var, Variant& value, bool isNull, int32_t row,
                             TChunkColumn* plan) {
  // Empty text is null for the types that are not text.
  if (!isNull && param->DBType > 0 &&
      ((param->DBType >= ibcBoolean && param->DBType <= ibcTimestamp) ||
       (param->DBType >= ibcInt128 && param->DBType <= ibcDecFloat34))) {
    // A parameter whose server type is, say, a timestamp has no value for "", so the text is sent
    // as null and is not handed to a conversion that cannot read it.
    if (const AnsiString* s = value.StringPtr()) isNull = s->empty();
    else if (const WideString* w = value.WideStringPtr()) isNull = w->empty();
  }
  int16_t* indicator = param->GetItemIndicator(row);
  *indicator = isNull ? -1 : 0;
  var->SetSqlInd(indicator);
  void* target = nullptr;
  // Reset for each entry, since WriteLongParamValue only ever sets it. A flag left over from an
  // earlier value would turn this entry into a blob.
  value_sent_as_blob_ = false;
  if (!(isNull && IsInputDirection(param->GetParamType())))
    target = WriteParamValue(param, value, param->GetItemBuffer(row), var);
  var->SetSqlPrecision(0);
  if (plan != nullptr) {
    const Word dataType = param->GetDataType();
    // Rows of a column share one type choice, except for the two types whose choice depends on the
    // value: dtUnknown accepts a null and refuses anything else, and dtFMTBCD picks text or
    // integer by the number of digits.
    if (!plan->ChoiceKnown || dataType == dtUnknown || dataType == dtFMTBCD) {
      plan->Choice = SqlTypeChoice(param, isNull, value);
      plan->ChoiceKnown = true;
    }
    ApplySqlTypeChoice(var, plan->Choice);
  } else {
    SetSqlTypeAndLength(param, var, isNull, value);
  }
  // Has to follow the type choice, which set the parameter's own text or byte type in this entry.
  // Applied earlier, the blob type would be overwritten and the server would read the id as
  // characters.
  if (value_sent_as_blob_) {
    // A long value went into a blob of its own: the entry carries the blob's id.
    var->SetSqlType(NullableSqlType(SQL_BLOB));
    var->SetSqlScale(0);
    var->SetSqlLen(sizeof(ISC_QUAD));
  }
  // The target is not necessarily the item buffer: it may be a blob's or an array's id cell or a
  // time-zone object's structure. For a null input it is a null pointer and the indicator alone
  // carries the value.
  var->SetSqlData(target);
}

// Binds a chunk of rows without the describe step and the per-entry bookkeeping of WriteParams. It
// checks every column before it touches the descriptor and returns false if one does not qualify,
// so the caller can take the general way.
bool TGDSCommand::WritePlainChunk() {
  if (parent_command_ == nullptr || batch_iters_ < 2 || sql_type_ == qtInsertReturning) return false;
  const TDAParamsInfo& info = parent_command_->ParamsInfo();
  const int32_t columns = info.Count();
  // The product is formed in 64 bits so that it cannot overflow before the comparison. The limit
  // is that of the signed 16-bit entry count set below: 40 columns by 1000 rows, 40000 entries, is
  // too many.
  if (columns <= 0 || int64_t{columns} * batch_iters_ > kMaxSqlLen) return false;
  // Every column an input of this class, bound, with its values in its DML array and
  // neither objects nor time-zone values nor a type its value decides: nothing to
  // describe, no output, no blob or array to write afterwards.
  std::vector<TChunkColumn>& plans = chunk_columns_;
  plans.assign(static_cast<size_t>(columns), TChunkColumn{});
  bind_columns_.resize(static_cast<size_t>(columns));
  for (int32_t k = 0; k < columns; ++k) {
    auto* param = static_cast<TIBCParamDesc*>(info.Items(k)->ParamRef);
    if (param == nullptr || param->ClassType() != TIBCParamDesc::StaticClass() || !IsInputDirection(param->GetParamType()) ||
        !param->GetIsBound() || param->IsTimeZoneParam() || param->IsBlobOrObjectDataType() ||
        param->GetDMLArray() == nullptr)
      return false;
    const Word dataType = param->GetDataType();
    // A dtFMTBCD or unknown column chooses its SQL type by the value of each row, which the shared
    // plan of this path does not expect.
    if (dataType == dtUnknown || dataType == dtFMTBCD || (dataType >= dtBlob && dataType <= dtWideMemo) ||
        dataType == dtArray)
      return false;
    bind_columns_[static_cast<size_t>(k)] = param;
    plans[static_cast<size_t>(k)].Direct = true;
  }
  // The entries lie row after row: row r of column k is entry r * columns + k, the order in which
  // the loops at the end advance i.
  const int32_t entries = columns * batch_iters_;
  object_params_ = false;
  long_values_.clear();
  AllocSQLDAs(entries, 0);
  in_sqlda_->SetSqld(static_cast<int16_t>(entries));  // checked against kMaxSqlLen above

  const TIBCItemSizeFacts facts = ItemSizeFacts();

  // The item of row r of a column: its DML array's item batch_offset_ + r (the range as the
  // item accessor checks it).
  auto itemOf = [&](TIBCParamDesc* param, int32_t row) -> Variant& {
    const int32_t item = batch_offset_ + row;
    TDMLArray* items = param->GetDMLArray();
    if (items != nullptr && item >= 0 && static_cast<size_t>(item) < items->size()) return (*items)[static_cast<size_t>(item)];
    return param->GetItemRef(item);
  };
  // Each column's shared buffer sized for its longest value before any row points into it.
  for (int32_t k = 0; k < columns; ++k) {
    TIBCParamDesc* param = bind_columns_[static_cast<size_t>(k)];
    int32_t size = 0;
    if (IsVariableItemType(param->GetDataType())) {
      for (int32_t row = 0; row < batch_iters_; ++row) {
        const Variant& value = itemOf(param, row);
        // Nulls need no room, so a column of nulls keeps size 0 and gets the parameter's own item
        // size.
        if (!value.IsClear()) size = std::max(size, InputValueItemSize(param, value));
      }
    }
    // Called with the first row's entry of the column, where k is both the column and the entry
    // index. WriteEntry then points the entries of all rows into this one buffer.
    param->AllocItemBuffer(batch_iters_, in_sqlda_->Vars(k), size, facts);
  }
  for (int32_t row = 0, i = 0; row < batch_iters_; ++row) {
    for (int32_t k = 0; k < columns; ++k, ++i) {
      TIBCParamDesc* param = bind_columns_[static_cast<size_t>(k)];
      Variant& value = itemOf(param, row);
      // A clear variant is the null test here, the same one BindItemNull uses for Direct columns.
      WriteEntry(param, in_sqlda_->Vars(i), value, value.IsClear(), row, &plans[static_cast<size_t>(k)]);
      MarkInputCharset(in_sqlda_->Vars(i), k);
    }
  }
  return true;
}

void TGDSCommand::SetSqlTypeAndLength(TIBCParamDesc* param, TSQLVARAccessor* var, bool isNull, const Variant& value) {
  ApplySqlTypeChoice(var, SqlTypeChoice(param, isNull, value));
}

// Chooses the SQL type, scale and length of an entry from the parameter, in a fixed order:
// time-zone kinds first, then the server's big decimal types, and only then the data type. The
// buffer must already be in the matching form, so a change here needs the same change in the value
// writers.
TGDSCommand::TSqlTypeChoice TGDSCommand::SqlTypeChoice(TIBCParamDesc* param, bool isNull, const Variant& value) {
  const Word dataType = param->GetDataType();
  const Word subType = param->GetSubDataType();
  const bool input = IsInputDirection(param->GetParamType());
  auto set = [](int16_t type, int scale, int len) { return TSqlTypeChoice{true, type, scale, len}; };
  // SQL scales are zero or negative, so 1 can serve as a mark. The scale in the entry then stands
  // as a writer set it, for example in WriteInputDecimal.
  constexpr int keep = 1;  // scale left unchanged
  // Marks a length that depends on the value and was put in the entry by the writer, as
  // WriteInlineText and WriteInputBytes do.
  constexpr int byValue = -1;
  // The kind may be in the sub type as well: DescribeTemporalParam puts it there when the data
  // type itself is a plain dtTime or dtDateTime.
  if (IsTimeZoneType(dataType) || IsTimeZoneType(subType)) {
    auto either = [&](Word code) { return dataType == code || subType == code; };
    if (either(dtTimeTZ)) return set(NullableSqlType(SQL_TIME_TZ), keep, 8);
    if (either(dtTimeStampTZ)) return set(NullableSqlType(SQL_TIMESTAMP_TZ), keep, 12);
    if (either(dtTimeTZEx)) return set(NullableSqlType(SQL_TIME_TZ_EX), keep, 8);
    return set(NullableSqlType(SQL_TIMESTAMP_TZ_EX), keep, 12);
  }
  // Goes by the server's type, not the data type: a dtFMTBCD parameter on an INT128 column was
  // written by WriteDecimalText as 16 binary bytes and must be announced as such.
  if (IsDecimalDBType(param->DBType)) {
    if (param->DBType == ibcInt128) return set(NullableSqlType(SQL_INT128), keep, 16);
    if (param->DBType == ibcDecFloat16) return set(NullableSqlType(SQL_DEC16), keep, 8);
    return set(NullableSqlType(SQL_DEC34), keep, 16);
  }
  switch (dataType) {
    case dtUnknown:
      // A null has no bytes to interpret, so a parameter without a type can still send one, as an
      // empty text entry. A value that is not null is refused by the line below.
      if (isNull && input) return set(NullableSqlType(SQL_TEXT), keep, byValue);
      RaiseError(Format(SUnknownParamDataType, {param->GetName()}));
    case dtString:
      return set(NullableSqlType(input ? SQL_TEXT : SQL_VARYING), keep, byValue);
    case dtFixedChar:
      return set(NullableSqlType(SQL_TEXT), keep, byValue);
    case dtWideString:
      return set(NullableSqlType(param->GetParamType() == pdOutput ? SQL_VARYING : SQL_TEXT), keep,
                 byValue);
    case dtFixedWideChar:
    case dtGuid:
      return set(NullableSqlType(SQL_TEXT), keep, byValue);
    case dtInt8: case dtInt16: case dtUInt8:
      return set(NullableSqlType(SQL_SHORT), 0, 2);
    // An unsigned type is bound as the next larger signed one: 65535 does not fit a signed 2-byte
    // integer but does fit 4 bytes.
    case dtInt32: case dtUInt16:
      return set(NullableSqlType(SQL_LONG), 0, 4);
    case dtInt64: case dtUInt32:
      return set(NullableSqlType(SQL_INT64), 0, 8);
    case dtSingle:
      return set(NullableSqlType(SQL_FLOAT), 0, 4);
    case dtFloat:
      return set(NullableSqlType(SQL_DOUBLE), 0, 8);
    case dtCurrency: case dtBCD:
      // The buffer holds the currency form, an integer of ten-thousandths. 1.5 is stored as 15000,
      // and scale -4 makes the server read it as 1.5 again.
      return set(NullableSqlType(SQL_INT64), -4, 8);
    case dtFMTBCD: {
      bool asText = false;
      if (IsServerVersionAtLeast(4)) {
        // Must agree with WriteInputDecimal, which writes text for more than 18 digits. If the two
        // limits differed, text would be announced as an integer or the reverse. A null writes
        // nothing and stays an INT64.
        if (!input) asText = true;
        else if (!isNull) asText = BcdPrecision(ValueAsBcd(value)) >= 19;
      }
      if (asText) return set(NullableSqlType(input ? SQL_TEXT : SQL_VARYING), keep, byValue);
      return set(NullableSqlType(SQL_INT64), keep, 8);
    }
    // The lengths of the client's forms, also for an entry the server did not describe (a
    // dialect-1 DATE's timestamp starts with its date).
    case dtDate:
      return set(NullableSqlType(SQL_TYPE_DATE), keep, 4);
    case dtTime:
      return set(NullableSqlType(SQL_TYPE_TIME), keep, 4);
    case dtDateTime: case dtSQLTimeStamp:
      return set(NullableSqlType(SQL_TIMESTAMP), keep, 8);
    case dtBoolean: {
      TGDS* gds = GetGDS();
      const Currency client = gds != nullptr ? gds->ClientVersion.Version : 0;
      // The client library's version decides which boolean type may be announced.
      // WriteInputInteger stores two bytes for a boolean, so the same buffer serves the one-byte
      // and the two-byte forms.
      if (client >= GDSVersion(7)) return set(NullableSqlType(SQL_IB_BOOLEAN), 0, 2);
      if (IsFirebirdServer() && client >= GDSVersion(3) && (subType == dtBoolean || subType == 0))
        return set(NullableSqlType(SQL_BOOLEAN), 0, 1);
      return set(NullableSqlType(SQL_SHORT), 0, 2);
    }
    case dtBytes:
      return set(NullableSqlType(SQL_TEXT), keep, byValue);
    case dtVarBytes:
      return set(NullableSqlType(SQL_VARYING), keep, byValue);
    case dtBlob: case dtMemo: case dtWideMemo:
      return set(NullableSqlType(SQL_BLOB), 0, 8);
    case dtArray:
      return set(NullableSqlType(SQL_ARRAY), keep, 8);
    default:
      return TSqlTypeChoice{};
  }
}

// Returns the address the descriptor entry will point at, which need not be data. A null pointer
// is returned for an input object that has nothing to send.
void* TGDSCommand::WriteParamValue(TIBCParamDesc* param, Variant& value, void* data, TSQLVARAccessor* var) {
  const bool input = IsInputDirection(param->GetParamType());
  // A time-zone value object: the client reads its structure in place.
  if (value.VType() == varSharedObject && param->IsTimeZoneParam()) {
    auto* tz = dynamic_cast<TIBCTimeStampTZ*>(TSharedObject::FromVariant(value));
    if (tz != nullptr && !tz->IsNull()) return tz->GetBuffer();
    return input ? nullptr : data;
  }
  return input ? WriteInputValue(param, value, data, var) : DescribeOutputSlot(param, value, data, var);
}

// ---- input values, one writer per type family -----------------------------------------------

void* TGDSCommand::WriteInputValue(TIBCParamDesc* param, Variant& value, void* data, TSQLVARAccessor* var) {
  const Word dataType = param->GetDataType();
  // The sub type counts too, because a parameter described as a fixed byte column keeps its
  // earlier dtGuid there (DescribeTextParam). Such a value must be sent as 16 raw bytes, not as
  // its text of some 36 characters.
  if (dataType == dtGuid || param->GetSubDataType() == dtGuid) {
    GuidTextToBytes(value.AsString(), static_cast<uint8_t*>(data));
    var->SetSqlLen(16);
    return data;
  }
  switch (dataType) {
    case dtString: case dtFixedChar:
    case dtWideString: case dtFixedWideChar:
      return WriteInputText(param, value, data, var);
    case dtInt8: case dtInt16: case dtUInt8: case dtBoolean:
    case dtInt32: case dtUInt16:
    case dtInt64: case dtUInt32: case dtUInt64:
      WriteInputInteger(dataType, value, data);
      return data;
    case dtSingle: case dtFloat: case dtExtended:
      WriteInputFloat(param, value, data);
      return data;
    case dtCurrency: case dtBCD: case dtFMTBCD:
      return WriteInputDecimal(param, value, data, var);
    case dtDate: case dtTime: case dtDateTime: case dtSQLTimeStamp:
    case dtTimeTZ: case dtTimeStampTZ: case dtTimeTZEx: case dtTimeStampTZEx:
      WriteInputMoment(param, value, data);
      return data;
    case dtBytes: case dtVarBytes:
      return WriteInputBytes(param, value, data, var);
    case dtBlob: case dtMemo: case dtWideMemo:
      return BindBlobValue(value, data, var, true);
    case dtArray:
      return BindArrayValue(value, data, var, true);
    default:
      return data;
  }
}

void* TGDSCommand::WriteInputText(TIBCParamDesc* param, const Variant& value, void* data, TSQLVARAccessor* var) {
  const Word dataType = param->GetDataType();
  // Only a wide text type converts the UTF-16 value directly to UTF-8. For the narrow types a wide
  // value takes the ordinary string conversion at the end.
  if (dataType == dtWideString || dataType == dtFixedWideChar) {
    if (const WideString* w = value.WideStringPtr()) return WriteInlineText(param, Utf16ToUtf8(*w), data, var);
  }
  if (const AnsiString* s = value.StringPtr()) return WriteInlineText(param, *s, data, var);
  return WriteInlineText(param, value.AsString(), data, var);
}

// Copies text into the item buffer and records its byte length in the entry. The text goes without
// a length prefix or terminator, as SQL_TEXT is read by that length alone.
void* TGDSCommand::WriteInlineText(TIBCParamDesc* param, std::string_view text, void* data, TSQLVARAccessor* var) {
  if (text.size() > static_cast<size_t>(kMaxInlineLength)) return WriteLongParamValue(param, text);
  const size_t capacity = static_cast<size_t>(param->ItemSize());
  // If the text is longer than the item, it is cut, on a Unicode connection at a character
  // boundary, so that half a UTF-8 character is not sent.
  const size_t n = gds_connection_->UseUnicode() ? Utf8Prefix(text, capacity) : std::min(text.size(), capacity);
  if (n > 0) std::memcpy(data, text.data(), n);
  var->SetSqlLen(InlineLength(static_cast<int64_t>(n)));
  return data;
}

void TGDSCommand::WriteInputInteger(Word dataType, const Variant& value, void* data) {
  switch (dataType) {
    case dtInt8: case dtInt16: case dtUInt8: case dtBoolean:
      // Two bytes are written, 1 or 0 followed by 0. That is right both for the one-byte boolean
      // and, on a little-endian machine, for a 2-byte integer. A boolean value bound to a small
      // integer takes the same way.
      if (dataType == dtBoolean || value.VType() == varBoolean) {
        auto* b = static_cast<uint8_t*>(data);
        b[0] = value.AsBoolean() ? 1 : 0;
        b[1] = 0;
      } else {
        Store<int16_t>(data, value.AsSmallint());
      }
      break;
    case dtInt32: case dtUInt16:
      Store<int32_t>(data, value.AsInteger());
      break;
    default:
      Store<int64_t>(data, value.AsInt64());
      break;
  }
}

void TGDSCommand::WriteInputFloat(TIBCParamDesc* param, const Variant& value, void* data) {
  if (param->GetDataType() == dtSingle) {
    // Checked as a double, before the value is narrowed to a float, so the error can name the
    // parameter while nothing has been stored yet.
    CheckExactNumericValue(param, value.AsDouble());
    Store<float>(data, value.AsSingle());
    return;
  }
  const double d = value.AsDouble();
  CheckExactNumericValue(param, d);
  if (IsDecimalDBType(param->DBType)) {
    // FloatToStr writes the separator of the default settings, for example "1,5", but the decimal
    // interface reads a point.
    const AnsiString text = ReplaceChar(FloatToStr(d), DefaultFormatSettings().DecimalSeparator, '.');
    WriteDecimalText(param, text, data);
  } else {
    Store<double>(data, d);
  }
}

// Four forms are possible: the currency integer, the server's own decimal format, text for more
// than 18 digits on a server of version 4 or later, and a scaled 64-bit integer for the rest.
// SqlTypeChoice repeats these tests to announce the same form.
void* TGDSCommand::WriteInputDecimal(TIBCParamDesc* param, const Variant& value, void* data, TSQLVARAccessor* var) {
  if (param->GetDataType() != dtFMTBCD) {
    Store<int64_t>(data, value.AsCurrency());
    return data;
  }
  const bool firebird4 = IsServerVersionAtLeast(4);
  const TBcd bcd = ValueAsBcd(value);
  if (IsDecimalDBType(param->DBType)) {
    WriteDecimalText(param, BcdToStr(bcd, PointSettings()), data);
  } else if (firebird4 && BcdPrecision(bcd) > 18) {
    return WriteInlineText(param, BcdToStr(bcd, PointSettings()), data, var);
  } else {
    int32_t scale = 0;
    // 12.5 becomes the integer 125 with scale 1, and the entry gets scale -1. On a server before
    // version 4, a value with more than 18 digits raises the overflow error here, as it has no
    // text form to fall back on.
    const int64_t digits = BcdToScaledInt(bcd, scale);
    var->SetSqlScale(static_cast<int16_t>(-scale));  // the scale of a BCD: at most 64
    Store<int64_t>(data, digits);
  }
  return data;
}

void TGDSCommand::WriteInputMoment(TIBCParamDesc* param, const Variant& value, void* data) {
  const Word dataType = param->GetDataType();
  // A plain date-time type may carry its time-zone kind in the sub type, as DescribeTemporalParam
  // leaves it.
  const Word kind = IsTimeZoneType(dataType) ? dataType : param->GetSubDataType();
  TDateTime moment;
  if (dataType == dtDate || dataType == dtTime || value.VType() == varDate) {
    moment = value.AsDate();
  } else if (value.StringPtr() != nullptr || value.WideStringPtr() != nullptr) {
    moment = SQLTimeStampToDateTime(StrToSQLTimeStamp(value.AsString(), 3));
  } else if (VarIsSQLTimeStamp(value)) {
    moment = SQLTimeStampToDateTime(VarToSQLTimeStamp(value));
  } else if (VarIsSQLTimeStampOffset(value)) {
    const TSQLTimeStampOffset o = VarToSQLTimeStampOffset(value);
    moment = SQLTimeStampToDateTime(TSQLTimeStamp{o.Year, o.Month, o.Day, o.Hour, o.Minute, o.Second, o.Fractions});
  } else {
    moment = value.AsDate();
  }
  // A time-zone kind: the moment in the process's zone at that moment.
  if (IsTimeZoneType(kind)) {
    if (!WriteLocalTimeZoneValue(gds_connection_, kind, moment, data)) RaiseTimeZoneNotSupported();
    return;
  }
  // Dialect 3 has separate 4-byte date and time types. Elsewhere the full 8-byte timestamp is
  // stored, so the item buffer must have room for it.
  const bool dialect3 = gds_connection_->SQLDialect() == 3;
  if (dataType == dtDate && dialect3) {
    ISC_DATE d;
    DateTimeToISCDate(moment, d);
    Store(data, d);
  } else if (dataType == dtTime && dialect3) {
    ISC_TIME t;
    DateTimeToISCTime(moment, t);
    Store(data, t);
  } else {
    ISC_TIMESTAMP ts;
    DateTimeToISCTimeStamp(moment, ts);
    Store(data, ts);
  }
}

void* TGDSCommand::WriteInputBytes(TIBCParamDesc* param, const Variant& value, void* data, TSQLVARAccessor* var) {
  if (data == nullptr) {
    var->SetSqlLen(0);
    return data;
  }
  // Every byte goes: a value longer than its column is the server's to refuse, as it
  // refuses an over-long text, never cut here.
  const std::string_view bytes = BytesOf(value);
  // Tested before the item buffer is used: InputValueItemSize caps its size at the longest inline
  // value, so a longer one would not fit.
  if (bytes.size() > static_cast<size_t>(kMaxInlineLength)) return WriteLongParamValue(param, bytes);
  const size_t n = bytes.size();
  const bool varying = param->GetDataType() == dtVarBytes;
  // The item buffer was sized for the value (InputValueItemSize).
  KESTRO_ASSERT(n + (varying ? 2 : 0) <= static_cast<size_t>(std::max(param->ItemSize(), 0)), "IBCClasses");
  var->SetSqlLen(InlineLength(static_cast<int64_t>(n)));
  if (!varying) {
    if (n > 0) std::memcpy(data, bytes.data(), n);
  } else {
    // A varying value starts with its length in two bytes and the data follows at offset 2. The
    // entry's own length, set above, counts the data without this prefix.
    Store<uint16_t>(data, InlineLength(static_cast<int64_t>(n)));
    if (n > 0) std::memcpy(static_cast<uint8_t*>(data) + 2, bytes.data(), n);
  }
  return data;
}

// ---- blobs and arrays, either direction -----------------------------------------------------

void* TGDSCommand::BindBlobValue(const Variant& value, void* data, TSQLVARAccessor* var, bool input) {
  // The blob is tied to this command's connection and transaction before its id is used. The entry
  // points at the id inside the blob object, so an id the blob receives later, when
  // WriteBlobsAndArrays writes it, is seen by the server without binding again.
  auto* blob = dynamic_cast<TIBCBlob*>(TSharedObject::FromVariant(value));
  // An output without a blob yet receives the id in its item.
  if (blob == nullptr) return input ? nullptr : data;
  blob->SetConnection(gds_connection_);
  blob->SetTransaction(transaction_);
  if (input) blob->SetStreamed(streamed_blobs_);
  var->SetSqlSubType(static_cast<int16_t>(blob->GetSubType()));  // blob sub-types are 16-bit
  return blob->GetIDAddress();
}

// Works like BindBlobValue: the entry points at the array object's own id, so WriteArray can still
// supply the id after binding. The object must therefore outlive the execution.
void* TGDSCommand::BindArrayValue(const Variant& value, void* data, TSQLVARAccessor* var, bool input) {
  auto* array = value.VType() == varSharedObject ? dynamic_cast<TCustomIBCArray*>(TSharedObject::FromVariant(value))
                                                 : nullptr;
  // An output without an array yet receives the id in its item.
  if (array == nullptr) return input ? nullptr : data;
  array->SetConnection(gds_connection_);
  array->SetTransaction(transaction_);
  var->SetSqlScale(static_cast<int16_t>(array->GetItemScale()));  // an 8-bit scale
  return array->GetArrayIDAddress();
}

// ---- output slots ---------------------------------------------------------------------------

void* TGDSCommand::DescribeOutputSlot(TIBCParamDesc* param, const Variant& value, void* data, TSQLVARAccessor* var) {
  // An output has no value to write, so this only sets the room the server may fill and returns
  // where it goes. Types without a case here need nothing beyond the length SqlTypeChoice gives
  // them.
  switch (param->GetDataType()) {
    case dtString: case dtFixedChar:
    case dtWideString: case dtFixedWideChar: case dtGuid: {
      // 4 bytes (the longest UTF-8 character) while the connection does not know its
      // character set's.
      const int32_t charLength = gds_connection_->GetCharLength() > 0 ? gds_connection_->GetCharLength() : 4;
      // The parameter's size is in characters and the entry's length in bytes: size 20 at 4 bytes
      // per character gives 80. The product is taken in 64 bits and InlineLength caps it. A size
      // of 0 leaves the entry's length as it is.
      if (param->GetSize() > 0)
        var->SetSqlLen(InlineLength(gds_connection_->UseUnicode() ? int64_t{param->GetSize()} * charLength
                                                                  : param->GetSize()));
      return data;
    }
    case dtFMTBCD:
      DescribeOutputDecimal(param, var);
      return data;
    case dtBytes: case dtVarBytes:
      if (param->GetSize() > 0) var->SetSqlLen(InlineLength(param->GetSize()));
      return data;
    case dtBlob: case dtMemo: case dtWideMemo:
      return BindBlobValue(value, data, var, false);
    case dtArray:
      return BindArrayValue(value, data, var, false);
    default:
      return data;
  }
}

void TGDSCommand::DescribeOutputDecimal(TIBCParamDesc* param, TSQLVARAccessor* var) {
  if (IsServerVersionAtLeast(4) && !IsDecimalDBType(param->DBType)) {
    // Here a large decimal comes back as text: SqlTypeChoice announces a varying text for the
    // output, this is its room in bytes, and ReadDecimalOutValue parses the result.
    var->SetSqlLen(1024);
  } else if (param->GetScale() != 0) {
    // The scale and precision of a decimal: at most 38 digits.
    var->SetSqlScale(static_cast<int16_t>(-param->GetScale()));
    var->SetSqlPrecision(static_cast<int16_t>(param->GetPrecision()));
  } else {
    // With no scale of its own, the parameter takes the one already in the entry. The sign changes
    // on the way: the entry's -2 is a scale of 2 decimal places in the parameter.
    param->SetScale(-var->SqlScale());
    param->SetPrecision(var->SqlPrecision());
  }
}

// Sends a value too long for an entry as a blob that belongs to this command, and returns the
// address of the blob's id. The flag it sets makes WriteEntry announce a blob in place of the
// parameter's type.
void* TGDSCommand::WriteLongParamValue(TIBCParamDesc* param, std::string_view bytes) {
  if (!IsBlobDBType(param->DBType))
    RaiseError(Format(SLongParamValue, {param->GetName(), static_cast<int64_t>(bytes.size()), int64_t{kMaxInlineLength}}));
  auto* blob = new TIBCBlob(gds_connection_, transaction_, false);
  // The list holds a reference so that the blob, and with it the id cell the entry points at,
  // lives on after this call. WriteParams clears the list at its next run, which must not happen
  // before the execution is over.
  long_values_.push_back(TSharedRef<TSharedObject>::Adopt(blob));
  blob->Write(0, static_cast<int64_t>(bytes.size()), bytes.data());
  // The blob is written to the server here, because WriteBlobsAndArrays walks the parameters' own
  // objects and would not find this one.
  blob->WriteBlob();
  value_sent_as_blob_ = true;
  return blob->GetIDAddress();
}

// Turns decimal text into the 16- or 8-byte form of the server's type. The text must use "." as
// its separator, which is why the callers pass PointSettings or replace the character first.
void TGDSCommand::WriteDecimalText(TIBCParamDesc* param, const AnsiString& text, void* data) {
  TGDS* gds = GetGDS();
  if (gds == nullptr || gds->OOApi == nullptr) TCRCommand::RaiseNotSupported();
  // The interface takes the SQL scale, as the fetch gives it (-2: two decimal places); the
  // parameter keeps the number of decimal places.
  if (param->DBType == ibcInt128) gds->OOApi->StrToInt128(-param->GetScale(), text, data);
  else gds->OOApi->StrToDecFloat(param->DBType == ibcDecFloat16 ? SQL_DEC16 : SQL_DEC34, text, data);
}

// Writes the contents of blob and array inputs to the server. It has to run after WriteParams,
// which sets object_params_ and ties the objects to the connection and transaction, and before the
// execution that sends their ids.
void TGDSCommand::WriteBlobsAndArrays() {
  if (!object_params_) return;
  const int32_t entries = BindEntryCount();
  for (int32_t i = 0; i < entries; ++i) {
    const TBindEntry entry = BindEntry(i);
    TIBCParamDesc* param = entry.Param;
    if (param == nullptr || !param->GetIsBound()) continue;
    const Word dataType = param->GetDataType();
    if (dataType >= dtBlob && dataType <= dtWideMemo) {
      auto* blob = dynamic_cast<TIBCBlob*>(param->GetItemObject(entry.Item));
      if (blob == nullptr) continue;
      if (!blob->WrittenToCache()) blob->SetCached(true);
      if (blob->GetStreamed() != streamed_blobs_) blob->SetStreamed(streamed_blobs_);
      // A blob that is neither cached nor streamed has no local contents to send. Its id is
      // already bound and refers to the server's blob.
      if (!blob->GetCached() && !blob->GetStreamed()) continue;
      if (!IsInputDirection(param->GetParamType())) continue;
      if (blob->GetCached() && !param->GetItemNull(entry.Item)) blob->WriteBlob();
    }
    if (dataType == dtArray && IsInputDirection(param->GetParamType()) && !param->GetItemNull(entry.Item)) {
      // A cached array is written now: the server gives it the id the parameter sends.
      auto* array = dynamic_cast<TCustomIBCArray*>(param->GetItemObject(entry.Item));
      if (array != nullptr && array->GetCached()) array->WriteArray();
    }
  }
}

// ---- describing -----------------------------------------------------------------------------

int32_t TGDSCommand::DescribeParams(bool describeInput, int32_t inCount) {
  // The parameter list is kept with the inputs first and the outputs from inCount on. The result
  // is negative when outputs were added, one less for each, and for a select it is the number of
  // columns.
  DescribeStatement(describeInput);
  if (describeInput) {
    inCount = in_sqlda_->Sqld();
    for (int32_t i = 0; i < inCount; ++i) {
      TParamDesc* param;
      if (i < params_->Count()) {
        // Existing parameters are described in place by position, and the missing ones are
        // appended, so their place in the list matches their marker in the statement.
        param = params_->Items(i);
      } else {
        param = AddParam();
        param->SetParamType(pdInput);
      }
      DescribeParam(param->GetName(), static_cast<TIBCParamDesc*>(param), in_sqlda_->Vars(i));
    }
  }
  int32_t result = 0;
  int32_t outCount = 0;
  bool removeMarks = false;
  if (statement_type_ == stmtSelect) {
    // The columns are the record set's; only their count is asked here.
    TGDS* gds = GetGDS();
    // Asked without room for any column: the server still reports how many there are, and that
    // number is all that is needed.
    out_sqlda_->AllocSQLDA(0);
    CheckStatus(gds->Call([&] {
      return gds->isc_dsql_describe(status_vector_, statement_cell_,
                                    static_cast<unsigned short>(gds_connection_->SQLDialect()),
                                    static_cast<XSQLDA*>(out_sqlda_->Buffer()));
    }));
    result = out_sqlda_->Sqld();
    // A statement with columns returns them through the record set, so parameters standing beyond
    // the inputs are removed at the end. outCount is still 0 here, which makes the deletion start
    // right after the inputs.
    removeMarks = result > 0;
  } else {
    outCount = out_sqlda_->Sqld();
    for (int32_t i = 0; i < outCount; ++i) {
      TParamDesc* param;
      bool made = false;
      if (i < params_->Count() - inCount) {
        param = params_->Items(inCount + i);
      } else {
        param = AddParam();
        param->SetParamType(pdOutput);
        --result;
        // Outputs of an insert with a RETURNING clause are made by this command, not declared by
        // the user. They are marked so that they can be renamed below.
        made = sql_type_ == qtInsertReturning;
        if (made) has_out_params_ = true;
      }
      if (describeInput || param->GetDataType() == dtUnknown)
        DescribeParam(param->GetName(), static_cast<TIBCParamDesc*>(param), out_sqlda_->Vars(i));
      // Renamed after the description, which gives an unnamed parameter the column's alias. A
      // returned column ID becomes RET_ID and cannot be confused with an input of the name ID.
      if (made) param->SetName("RET_" + param->GetName());
    }
  }
  if (describeInput || removeMarks) {
    // Runs from the end so that a deletion does not shift the items still to be visited.
    for (int32_t i = params_->Count() - 1; i >= inCount + outCount; --i) {
      params_->Delete(i);
      if (removeMarks) has_out_params_ = true;
    }
  }
  return result;
}

// Asks the server what it expects for each parameter marker and keeps the answer until
// input_charsets_known_ is reset. It uses a descriptor of its own, so the bound input descriptor
// is left untouched.
const std::vector<TGDSCommand::TInputDescription>& TGDSCommand::DescribedInputs() {
  if (input_charsets_known_) return input_descriptions_;
  input_descriptions_.clear();
  // Without a statement handle the list is empty and the flag stays unset, so a call after the
  // statement is prepared asks again.
  if (*statement_cell_ == 0) return input_descriptions_;
  TGDS* gds = GetGDS();
  const TXSQLVARType layout = gds->ClientVersion.Version >= GDSVersion(7) ? vtGDS7 : vtGDS;
  TSQLDA da(gds_connection_, layout);
  // A first guess at the number of markers. With 8 or fewer a single call is enough. With 12 the
  // server reports 12 in Sqld and fills 8, and the descriptor is enlarged and the call repeated.
  da.AllocSQLDA(8);
  const auto dialect = static_cast<unsigned short>(gds_connection_->SQLDialect());
  auto describe = [&] {
    return gds->Call([&] {
      return gds->isc_dsql_describe_bind(status_vector_, statement_cell_, dialect, static_cast<XSQLDA*>(da.Buffer()));
    });
  };
  CheckStatus(describe());
  if (da.Sqln() < da.Sqld()) {
    da.AllocSQLDA(da.Sqld());
    CheckStatus(describe());
  }
  const int count = std::min(da.Sqld(), da.Sqln());
  input_descriptions_.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    TSQLVARAccessor* var = da.Vars(i);
    const int16_t type = var->SqlType();
    int16_t charset = -1;
    // For texts the set is the low byte of the sub type, and the high byte holds the collation: a
    // sub type of 260 (0x0104) means set 4. -1 marks a parameter without a character set.
    if (type == SQL_TEXT || type == SQL_VARYING) charset = static_cast<int16_t>(var->SqlSubType() & 0xFF);
    else if (type == SQL_BLOB && var->SqlSubType() == 1) charset = static_cast<int16_t>(var->SqlScale() & 0xFF);  // a text blob names its set in the scale
    input_descriptions_.push_back(TInputDescription{type, var->SqlScale(), charset});
  }
  input_charsets_known_ = true;
  return input_descriptions_;
}

// Names the target column's character set in a text entry when the connection has none, so that
// the server takes the bytes as being in that set already. With a real connection set, the entry
// is left alone.
void TGDSCommand::MarkInputCharset(TSQLVARAccessor* var, int32_t marker) {
  auto* source = parent_command_ != nullptr ? dynamic_cast<TGDSCommand*>(parent_command_) : this;
  // Uses the description only if DescribedInputs has already been called, and does not start a
  // call to the server itself. For a batch chunk the description belongs to the parent command,
  // whose markers the columns follow.
  if (source == nullptr || !source->input_charsets_known_) return;
  if (marker < 0 || static_cast<size_t>(marker) >= source->input_descriptions_.size()) return;
  const int16_t id = source->input_descriptions_[static_cast<size_t>(marker)].Charset;
  const int16_t type = var->SqlType();
  if (id < 0 || (type != SQL_TEXT && type != SQL_VARYING)) return;
  const AnsiString charset = UpperCase(gds_connection_->ConnectionCharset());
  if (charset.empty() || charset == "NONE") var->SetSqlSubType(id);
}

// Copies the server's description of one entry into a parameter. The helpers choose the data type
// and may set precision, scale and sub type on the way, and the data type and size are then stored
// only where they differ from the present ones.
void TGDSCommand::DescribeParam(std::string_view name, TIBCParamDesc* param, TSQLVARAccessor* var) {
  param->SetName(!name.empty() ? AnsiString(name) : var->AliasName());
  // Cleared first, because most types do not set them and a parameter described before for another
  // statement would keep its old values.
  param->SetPrecision(0);
  param->SetScale(0);
  const int16_t sqlType = var->SqlType();
  param->DBType = TIBCConverterManager::GetDBType(static_cast<Word>(sqlType), var->SqlSubType());  // a type code, >= 0
  TDescribedType chosen;
  switch (sqlType) {
    case SQL_VARYING: case SQL_TEXT:
      chosen = DescribeTextParam(param, var);
      break;
    case SQL_DOUBLE:
      chosen = TDescribedType::Of(dtFloat);
      param->SetSubDataType(dtFloat);
      break;
    case SQL_FLOAT:
      chosen = TDescribedType::Of(dtFloat);
      param->SetSubDataType(dtSingle);
      break;
    case SQL_SHORT: case SQL_LONG: case SQL_INT64:
    case SQL_INT128: case SQL_DEC16: case SQL_DEC34:
      chosen = DescribeExactParam(param, var);
      break;
    case SQL_TIMESTAMP: case SQL_TYPE_TIME: case SQL_TYPE_DATE:
    case SQL_TIME_TZ: case SQL_TIME_TZ_EX: case SQL_TIMESTAMP_TZ: case SQL_TIMESTAMP_TZ_EX:
      chosen = DescribeTemporalParam(param, var);
      break;
    case SQL_BLOB: case SQL_QUAD: case SQL_ARRAY:
      chosen = DescribeObjectParam(var);
      break;
    case SQL_IB_BOOLEAN: case SQL_BOOLEAN:
      chosen = TDescribedType::Of(dtBoolean);
      param->SetSubDataType(dtBoolean);
      break;
    default:
      break;
  }
  if (chosen.TypeSet && chosen.DataType != param->GetDataType()) {
    if (chosen.Direct) param->StoreDataType(chosen.DataType);
    else param->SetDataType(chosen.DataType);
  }
  if (chosen.SizeSet && chosen.Size != param->GetSize()) param->SetSize(chosen.Size);
}

// Chooses a text or byte type by the character set and the fixed or varying form. The size is in
// characters on a Unicode connection and in bytes otherwise.
TGDSCommand::TDescribedType TGDSCommand::DescribeTextParam(TIBCParamDesc* param, TSQLVARAccessor* var) {
  const int16_t sqlType = var->SqlType();
  TDescribedType chosen;
  chosen.Direct = true;
  chosen.Size = var->SqlLen();
  chosen.SizeSet = true;
  const int32_t charset = var->SqlSubType() & 0xFF;
  // Character set 1 is treated as raw bytes, and ReadOutText makes the same exception, so such a
  // column is not run through a text conversion.
  if (charset == 1) {
    if (sqlType == SQL_TEXT) {
      // Keeps the data type the parameter had before it becomes dtBytes. A dtGuid stays visible in
      // the sub type, and the value writer and reader go on treating the column as a GUID. It must
      // come before the new type is stored.
      param->SetSubDataType(param->GetDataType());
      chosen.Choose(dtBytes);
    } else {
      chosen.Choose(dtVarBytes);
    }
  } else if (gds_connection_->UseUnicode()) {
    int32_t bytesPerChar = gds_connection_->GetCharsetBytesPerChar(static_cast<uint8_t>(charset), var->SqlName());
    if (bytesPerChar < 1) bytesPerChar = 1;
    // The server gives bytes: 40 bytes at 4 per character are 10 characters. A length of 42 also
    // gives 10, and the entry's length is then rounded down to 40 so that it holds whole
    // characters.
    const int32_t chars = var->SqlLen() / bytesPerChar;
    chosen.Choose(sqlType == SQL_TEXT ? dtFixedWideChar : dtWideString);
    var->SetSqlLen(InlineLength(int64_t{bytesPerChar} * chars));
    chosen.Size = chars;
  } else {
    chosen.Choose(sqlType == SQL_TEXT ? dtFixedChar : dtString);
  }
  return chosen;
}

// Chooses the type of an integer or decimal column. A column without a scale becomes an integer
// type, and a scaled one becomes dtBCD, dtFMTBCD or dtFloat, depending on the connection's
// settings and the dialect.
TGDSCommand::TDescribedType TGDSCommand::DescribeExactParam(TIBCParamDesc* param, TSQLVARAccessor* var) {
  const int16_t sqlType = var->SqlType();
  const int16_t sqlScale = var->SqlScale();
  if (sqlType == SQL_INT128 || sqlType == SQL_DEC16 || sqlType == SQL_DEC34) {
    // The digits the type holds: 38 for INT128, 16 and 34 for the two DECFLOATs.
    param->SetPrecision(sqlType == SQL_INT128 ? 38 : sqlType == SQL_DEC16 ? 16 : 34);
    param->SetScale(sqlScale < 0 ? -sqlScale : sqlScale);
    return TDescribedType::Of(gds_connection_->EnableFMTBCD() ? dtFMTBCD : dtFloat);
  }
  param->SetPrecision(sqlType == SQL_SHORT ? 5 : sqlType == SQL_LONG ? 10 : 20);
  // The server's scale is negative and the parameter's positive: a NUMERIC(9, 2) arrives with -2
  // and is kept as 2.
  param->SetScale(sqlScale < 0 ? -sqlScale : sqlScale);
  // With Flag1023 on, a scale of 0 is not enough to make an integer: a nonzero sub type sends the
  // column on to the decimal types below.
  if (sqlScale == 0 && (!gds_connection_->Flag1023() || var->SqlSubType() == 0))
    return TDescribedType::Of(sqlType == SQL_SHORT ? dtInt16 : sqlType == SQL_LONG ? dtInt32 : dtInt64);
  // A scaled integer (or one the server marks NUMERIC or DECIMAL).
  if (sqlScale >= -4 && (gds_connection_->EnableBCD() || enable_bcd_)) return TDescribedType::Of(dtBCD);
  // Without dtFMTBCD to hold the exact value, a scaled column falls back to a double. Dialect 1
  // does so in any case.
  if (gds_connection_->SQLDialect() == 1 || !(gds_connection_->EnableFMTBCD() || enable_fmtbcd_))
    return TDescribedType::Of(dtFloat);
  return TDescribedType::Of(dtFMTBCD);
}

TGDSCommand::TDescribedType TGDSCommand::DescribeTemporalParam(TIBCParamDesc* param, TSQLVARAccessor* var) {
  const int16_t sqlType = var->SqlType();
  switch (sqlType) {
    case SQL_TIMESTAMP: return TDescribedType::Of(dtDateTime);
    case SQL_TYPE_TIME: return TDescribedType::Of(dtTime);
    case SQL_TYPE_DATE: return TDescribedType::Of(dtDate);
    default: break;
  }
  // A time-zone type: its own data type, or without the connection's support for one the
  // plain type with the time-zone kind as the sub type.
  const bool time = sqlType == SQL_TIME_TZ || sqlType == SQL_TIME_TZ_EX;
  const bool extended = sqlType == SQL_TIME_TZ_EX || sqlType == SQL_TIMESTAMP_TZ_EX;
  TDescribedType chosen;
  if (gds_connection_->Flag1047()) {
    chosen.Choose(time ? dtTimeTZ : dtTimeStampTZ);
  } else {
    chosen.Choose(time ? dtTime : dtDateTime);
    // The sub type keeps the exact kind, extended or plain. SqlTypeChoice and ReadOutTimeZone look
    // there when the data type is an ordinary time or date-time.
    param->SetSubDataType(time ? (extended ? dtTimeTZEx : dtTimeTZ) : (extended ? dtTimeStampTZEx : dtTimeStampTZ));
  }
  // The size is that of the server's structure in bytes, which differs between the time and the
  // timestamp kinds.
  chosen.Size = var->SqlLen();
  chosen.SizeSet = true;
  return chosen;
}

TGDSCommand::TDescribedType TGDSCommand::DescribeObjectParam(TSQLVARAccessor* var) {
  if (var->SqlType() == SQL_ARRAY) return TDescribedType::Of(dtArray);
  // Only a blob of sub type 1, a text, can become a memo, and only with Flag1008 on. Others stay
  // plain dtBlob.
  if (var->SqlSubType() != 1 || !gds_connection_->Flag1008()) return TDescribedType::Of(dtBlob);
  const uint16_t cs = gds_connection_->CharsetID();
  const bool wide = gds_connection_->UseUnicode() &&
                    (cs == 3 || cs == 4 || cs == 0 || (cs == 59 && gds_connection_->ClientVersionNumber() > GDSVersion(7)));
  return TDescribedType::Of(wide ? dtWideMemo : dtMemo);
}

// ---- output values --------------------------------------------------------------------------

void TGDSCommand::ReadOutParams() {
  // Nothing to read if no output descriptor was allocated for this execution.
  if (out_sqlda_ == nullptr || out_sqlda_->Buffer() == nullptr || out_sqlda_->Sqln() == 0) return;
  const int32_t entries = BindEntryCount();
  int32_t k = 0;
  for (int32_t i = 0; i < entries; ++i) {
    const TBindEntry entry = BindEntry(i);
    TIBCParamDesc* param = entry.Param;
    if (param == nullptr) continue;
    const TParamDirection direction = param->GetParamType();
    // Visits the pure outputs and results. The position k counts these alone, matching the order
    // in which BindEntries handed out the output slots.
    if (direction != pdOutput && direction != pdResult) continue;
    // Advances before the checks that skip an entry, so an unbound output still uses up its slot,
    // as it did when the slots were given out.
    const int32_t index = k++;
    if (!param->GetIsBound() || index >= out_sqlda_->Sqln() || param->ItemBuffer() == nullptr) continue;
    TSQLVARAccessor* var = out_sqlda_->Vars(index);
    const void* data = param->GetItemBuffer(entry.Row);
    const bool isNull = *param->GetItemIndicator(entry.Row) == -1;
    // The null state is set in either case before the value, so a row that is not null clears the
    // mark left by an earlier one. A parameter with fewer than two items is set as a whole.
    if (param->GetArraySize() < 2) param->SetNull(isNull);
    else param->SetItemNull(entry.Item, isNull);
    if (isNull) continue;
    ReadOutValue(param, var, data, entry.Item);
    const Word dataType = param->GetDataType();
    if (dataType >= dtBlob && dataType <= dtWideMemo) ReadOutBlob(param, var, data, entry.Item);
    else if (dataType == dtArray) ReadOutArray(param, var, data, entry.Item);
  }
}

// Converts one output by the SQL type in its entry, not by the parameter's data type, since the
// entry says what the buffer holds. Blobs and arrays pass through unchanged and are read by
// ReadOutParams in a second step.
void TGDSCommand::ReadOutValue(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, int32_t item) {
  Variant& value = param->GetItemRef(item);
  switch (var->SqlType()) {
    case SQL_VARYING: case SQL_TEXT:
      ReadOutText(param, var, data, value);
      // A large decimal may have come back as text. This second call turns the text just stored in
      // value into a decimal and leaves ordinary texts as they are.
      ReadDecimalOutValue(param, var, data, value);
      break;
    case SQL_DOUBLE:
      value = Variant(Load<double>(data));
      break;
    case SQL_FLOAT:
      value = Variant(Load<float>(data));
      break;
    case SQL_LONG: case SQL_SHORT: case SQL_IB_BOOLEAN: case SQL_BOOLEAN:
      ReadOutInteger(param->GetDataType(), var->SqlType(), data, value);
      break;
    case SQL_INT64:
      ReadOutInt64(param->GetDataType(), var->SqlScale(), Load<int64_t>(data), value);
      break;
    case SQL_TIMESTAMP: case SQL_TYPE_TIME: case SQL_TYPE_DATE:
      value = Variant::FromDate(ReadOutMoment(var->SqlType(), data));
      break;
    case SQL_TIMESTAMP_TZ_EX: case SQL_TIME_TZ_EX: case SQL_TIMESTAMP_TZ: case SQL_TIME_TZ:
      ReadOutTimeZone(param, var, data, item);
      break;
    case SQL_INT128: case SQL_DEC16: case SQL_DEC34:
      ReadDecimalOutValue(param, var, data, value);
      break;
    default:
      break;
  }
}

void TGDSCommand::ReadOutText(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, Variant& value) {
  const Word dataType = param->GetDataType();
  const char* text = static_cast<const char*>(data);
  int32_t length = var->SqlLen();
  if (var->SqlType() == SQL_VARYING) {
    // A varying value carries its actual length in the first two bytes. The entry's length is only
    // the room that was offered.
    length = Get16(data);
    text += 2;
  }
  // Fixed texts come padded with blanks to the column's width. They are trimmed only if the
  // command asks for it, and a value of blanks alone becomes empty.
  if ((dataType == dtFixedChar || dataType == dtFixedWideChar) && trim_fixed_char_)
    while (length > 0 && text[length - 1] == ' ') --length;
  const std::string_view bytes(text, static_cast<size_t>(length));
  if (gds_connection_->UseUnicode() && (var->SqlSubType() & 0xFF) != 1) {
    AnsiString decoded;
    ClientBufToString(decoded, bytes.data(), length, true);
    if (dataType == dtString || dataType == dtFixedChar) value = Variant(std::move(decoded));
    else value = Variant(Utf8ToUtf16(decoded));
  } else if (dataType == dtGuid || param->GetSubDataType() == dtGuid) {
    // A GUID needs its full 16 bytes. A shorter value is returned as the bytes that came instead
    // of being read past its end.
    value = length >= 16 ? Variant(BytesToGuidText(reinterpret_cast<const uint8_t*>(text))) : Variant(AnsiString(bytes));
  } else if (dataType == dtBytes || dataType == dtVarBytes || dataType == dtExtVarBytes) {
    // The bounds are inclusive, so a length of 0 gives 0 to -1, an empty array. There is then
    // nothing to lock or copy.
    Variant array = VarArrayCreate({0, length - 1}, varByte);
    if (length > 0) {
      std::memcpy(VarArrayLock(array), text, static_cast<size_t>(length));
      VarArrayUnlock(array);
    }
    value = std::move(array);
  } else {
    value = Variant(AnsiString(bytes));
  }
}

// The SQL type says how many bytes may be read and the data type which variant is made of them. A
// pair that is not listed leaves the value as it was.
void TGDSCommand::ReadOutInteger(Word dataType, int16_t sqlType, const void* data, Variant& value) {
  if (sqlType == SQL_IB_BOOLEAN || sqlType == SQL_BOOLEAN) {
    value = Variant(Load<uint8_t>(data) != 0);
  } else if (sqlType == SQL_LONG) {
    if (dataType == dtInt32) value = Variant(Load<int32_t>(data));
    else if (dataType == dtUInt16) value = Variant(static_cast<uint16_t>(Load<int32_t>(data)));
  } else {
    if (dataType == dtInt8) value = Variant(static_cast<signed char>(Load<int8_t>(data)));
    else if (dataType == dtInt16) value = Variant(Load<int16_t>(data));
    else if (dataType == dtUInt8) value = Variant(Load<uint8_t>(data));
    else if (dataType == dtBoolean) value = Variant(Load<uint8_t>(data) != 0);
  }
}

// Turns a 64-bit result into the parameter's type. The scale in the entry is used for dtFMTBCD
// alone.
void TGDSCommand::ReadOutInt64(Word dataType, int16_t sqlScale, int64_t v, Variant& value) {
  switch (dataType) {
    case dtInt64: value = Variant(v); break;
    case dtUInt32: value = Variant(static_cast<uint32_t>(v)); break;
    case dtUInt64: value = Variant(static_cast<unsigned long long>(v)); break;
    // The entry was bound with scale -4, so the integer already counts ten-thousandths, the form a
    // currency variant holds: 15000 is 1.5.
    case dtCurrency: case dtBCD: value = Variant::FromCurrency(v); break;
    case dtFMTBCD: {
      TBcd bcd;
      // With v 12345 and an entry scale of -2, the decimal gets 2 places and is 123.45.
      ScaledIntToBcd(bcd, v, -sqlScale);
      value = VarFMTBcdCreate(bcd);
      break;
    }
    default: break;
  }
}

TDateTime TGDSCommand::ReadOutMoment(int16_t sqlType, const void* data) {
  TDateTime moment;
  if (sqlType == SQL_TIMESTAMP) ISCTimeStampToDateTime(Load<ISC_TIMESTAMP>(data), moment);
  else if (sqlType == SQL_TYPE_TIME) ISCTimeToDateTime(Load<ISC_TIME>(data), moment);
  else ISCDateToDateTime(Load<ISC_DATE>(data), moment);
  return moment;
}

// Copies the server's structure into the item's value object. The kind comes from the data type,
// then the sub type, and last from the entry itself. A new object is handed over to the parameter,
// and the pointer is used here afterwards while the parameter keeps it alive.
void TGDSCommand::ReadOutTimeZone(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, int32_t item) {
  // The item's value object takes the structure (a new one for the parameter's kind
  // when the item has none).
  const Word dataType = param->GetDataType();
  Word kind = IsTimeZoneType(dataType) ? dataType : param->GetSubDataType();
  if (!IsTimeZoneType(kind))
    kind = var->SqlType() == SQL_TIMESTAMP_TZ_EX ? dtTimeStampTZEx
           : var->SqlType() == SQL_TIME_TZ_EX    ? dtTimeTZEx
           : var->SqlType() == SQL_TIMESTAMP_TZ ? dtTimeStampTZ
                                            : dtTimeTZ;
  auto* tz = dynamic_cast<TIBCTimeStampTZ*>(param->GetItemObject(item));
  if (tz == nullptr) {
    tz = new TIBCTimeStampTZ(gds_connection_, kind);
    param->AdoptItemObject(item, tz);
  }
  if (tz->IsNull()) tz->AllocBuffer();
  const int32_t wanted = TIBCTimeStampTZ::BufferSize(tz->DataType());
  // The smaller of the two sizes, so the copy neither overruns the object's buffer nor reads past
  // what the entry holds. An object that wants 12 bytes gets 8 from an 8-byte entry.
  const int32_t size = wanted < var->SqlLen() ? wanted : var->SqlLen();
  std::memcpy(tz->GetBuffer(), data, static_cast<size_t>(size));
}

// Gives the parameter's blob object the id the server returned and prepares it for reading. The
// connection, transaction and caching are set before ReadBlob, which needs them to fetch the
// contents.
void TGDSCommand::ReadOutBlob(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, int32_t item) {
  auto* blob = dynamic_cast<TIBCBlob*>(param->GetItemObject(item));
  if (blob == nullptr) {
    blob = new TIBCBlob(gds_connection_, transaction_, param->GetDataType() == dtWideMemo);
    param->AdoptItemObject(item, blob);
  }
  // A blob the parameter holds already takes the new id too (the client wrote it into
  // the blob's id cell, or into the item for a new one).
  blob->SetID(Load<ISC_QUAD>(var->SqlData() != nullptr ? var->SqlData() : data));
  blob->SetConnection(gds_connection_);
  blob->SetTransaction(transaction_);
  blob->SetCached(cache_blobs_);
  blob->SetStreamed(streamed_blobs_);
  // The object may still be open on the blob of an earlier execution. It is closed before the
  // contents behind the new id are read.
  blob->CloseBlob();
  if (blob->GetCached()) blob->ReadBlob();
}

void TGDSCommand::ReadOutArray(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, int32_t item) {
  auto* array = dynamic_cast<TCustomIBCArray*>(param->GetItemObject(item));
  if (array == nullptr) {
    array = new TCustomIBCArray(gds_connection_, transaction_);
    param->AdoptItemObject(item, array);
  }
  array->SetConnection(gds_connection_);
  array->SetTransaction(transaction_);
  // The column the output comes from names the array for the bounds lookup.
  if (array->GetTableName().empty() && !var->RelName().empty()) array->SetTableName(var->RelName());
  // A name the user has set is kept, and only an empty one is filled from the entry.
  if (array->GetColumnName().empty() && !var->SqlName().empty()) array->SetColumnName(var->SqlName());
  // Like a blob, an array the parameter holds already takes the new id too.
  const ISC_QUAD id = Load<ISC_QUAD>(var->SqlData() != nullptr ? var->SqlData() : data);
  ReadFieldArray(*array, &id, false, cache_arrays_);
}

// Turns a decimal result into the parameter's type by way of text. It handles the server's INT128
// and DECFLOAT forms and the texts that stand for large decimals, and returns without touching the
// value for any other output.
void TGDSCommand::ReadDecimalOutValue(TIBCParamDesc* param, TSQLVARAccessor* var, const void* data, Variant& value) {
  AnsiString text;
  TGDS* gds = GetGDS();
  if (param->DBType == ibcInt128) {
    if (gds == nullptr || gds->OOApi == nullptr) TCRCommand::RaiseNotSupported();
    text = gds->OOApi->Int128ToStr(data, var->SqlScale());
  } else if (param->DBType == ibcDecFloat16 || param->DBType == ibcDecFloat34) {
    if (gds == nullptr || gds->OOApi == nullptr) TCRCommand::RaiseNotSupported();
    text = gds->OOApi->DecFloatToStr(data, var->SqlType());
  } else if (IsServerVersionAtLeast(4) && param->GetDataType() == dtFMTBCD) {
    // ReadOutText has already stored the text in value, so here it is taken from there and not
    // from the buffer.
    text = value.AsString();
  } else {
    return;
  }
  const char separator = DefaultFormatSettings().DecimalSeparator;
  // The texts from the server use a point, while StrToFloat and StrToBcd read the separator of the
  // default settings. With a comma there, "12.5" becomes "12,5".
  if (separator != '.') text = ReplaceChar(text, '.', separator);
  if (param->GetDataType() == dtFloat) value = Variant(StrToFloat(text));
  else if (param->GetDataType() == dtFMTBCD) value = VarFMTBcdCreate(StrToBcd(text));
}

// Fetches the next row of an open cursor into the output parameters. It returns false at the end
// of the rows or if a fetch is already running, and raises on an error.
bool TGDSCommand::FetchToParams() {
  if (cursor_state_ == csExecuting) return false;
  executing_ = true;
  bool fetched = false;
  {
    // Runs only when the block is left by an exception. It clears executing_ and reports the
    // failure, so listeners are told exactly once either way: here, or at the end with true.
    ScopeFail onFailure([&] {
      executing_ = false;
      if (AfterExecute) AfterExecute(false);
    });
    if (cursor_state_ != csExecuted) RaiseError(SCursorNotOpened);
    if (statement_type_ != stmtSelect && statement_type_ != stmtExecProcedure && statement_type_ != stmtSelectForUpdate)
      RaiseError(SNotRowsReturned);
    // Set after the checks, so a refused call leaves the cursor's state as it was. While the state
    // is csExecuting, another call returns at once.
    cursor_state_ = csExecuting;
    TGDS* gds = GetGDS();
    const ISC_STATUS result = gds->Call([&] {
      return gds->isc_dsql_fetch(status_vector_, statement_cell_,
                                 static_cast<unsigned short>(gds_connection_->SQLDialect()),
                                 out_sqlda_ != nullptr ? static_cast<XSQLDA*>(out_sqlda_->Buffer()) : nullptr);
    });
    if (result == FetchNoMoreRows) {
      // Running out of rows is not an error: the cursor stays open, the parameters keep their last
      // values and the method returns false.
      cursor_state_ = csExecuted;
    } else {
      // The state is settled before CheckStatus, which raises on an error. A failed fetch
      // therefore leaves the cursor inactive, not stuck in csExecuting.
      cursor_state_ = result == 0 ? csExecuted : csInactive;
      CheckStatus(result);
      fetched = true;
      ReadOutParams();
    }
  }
  executing_ = false;
  if (AfterExecute) AfterExecute(true);
  return fetched;
}

// ---- the object API -------------------------------------------------------------------------

Firebird::IStatus* TGDSCommand::GetOOStatus() const {
  TGDS* gds = GetGDS();
  // Callers get a null pointer when the client library has no object interface.
  if (gds == nullptr || gds->GetOOApiVersion() == ooNotSupported) return nullptr;
  return gds->OOApi->GetStatus();
}

// Turns an error held by the shared object-interface status into the connection's usual error
// handling. It must be called right after the interface call it checks, before another call can
// change that status.
void TGDSCommand::CheckOOStatus() {
  TGDS* gds = GetGDS();
  if (gds == nullptr || gds->GetOOApiVersion() == ooNotSupported || !gds->OOApi->HasError()) return;
  gds_connection_->ProcessError(const_cast<ISC_STATUS*>(gds->OOApi->GetStatusVector()), true, component_);
}

Firebird::IMessageMetadata* TGDSCommand::GetOutputMetadata() {
  TGDS* gds = GetGDS();
  if (gds == nullptr || gds->GetOOApiVersion() < ooVer4) return nullptr;
  // Asked from the server once per statement and kept. The command owns this reference, and
  // ReleaseInterfaces gives it back.
  if (output_metadata_ == nullptr && statement_ != nullptr) {
    output_metadata_ = gds->OOApi->GetOutputMetadata(statement_);
    CheckOOStatus();
  }
  return output_metadata_;
}

// Each pointer is cleared after its release, so a second call does nothing, and the next
// GetOutputMetadata asks again for the new statement.
void TGDSCommand::ReleaseInterfaces() noexcept {
  if (output_metadata_ != nullptr) output_metadata_->release();
  output_metadata_ = nullptr;
  if (statement_ != nullptr) statement_->release();
  statement_ = nullptr;
}

AnsiString TGDSCommand::GetOOPlan(bool detailed) {
  AnsiString plan;
  if (statement_ == nullptr) return plan;
  TGDS* gds = GetGDS();
  // The wrapper reports into the same status object that CheckOOStatus examines, which is how an
  // error in getPlan is noticed: the call itself does not throw.
  Firebird::CheckStatusWrapper status(gds->OOApi->GetStatus());
  const char* text = gds->Call([&] { return statement_->getPlan(&status, detailed); });
  CheckOOStatus();
  // The plan text belongs to the statement, so it is copied before it is returned. If the server
  // gives none, the result is empty.
  if (text != nullptr) plan = text;
  return plan;
}

}  // namespace kestro
