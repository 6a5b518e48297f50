// CRDataTypeMap: field data types, value conversion and the mapping of database types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Bcd.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Lists.h"
#include "platform/Types.h"

namespace kestro {

// ==== Field data type codes ===============================================================
//
// A field data type is a 16-bit code naming how a value is held in a record buffer and in
// the buffers a value converter reads and writes. 0 names no data type. 40 and 41 are not
// value types. The record slot of each code is the record store's business (MemData).

constexpr Word dtUnknown = 0;
constexpr Word dtString = 1;
constexpr Word dtExtString = 2;
constexpr Word dtWideString = 3;
constexpr Word dtExtWideString = 4;
constexpr Word dtFixedChar = 5;
constexpr Word dtFixedWideChar = 6;
constexpr Word dtInt8 = 7;
constexpr Word dtInt16 = 8;
constexpr Word dtInt32 = 9;
constexpr Word dtInt64 = 10;
constexpr Word dtUInt8 = 11;
constexpr Word dtUInt16 = 12;
constexpr Word dtUInt32 = 13;
constexpr Word dtUInt64 = 14;
constexpr Word dtSingle = 15;
constexpr Word dtFloat = 16;
constexpr Word dtExtended = 17;
constexpr Word dtCurrency = 18;
constexpr Word dtBCD = 19;
constexpr Word dtFMTBCD = 20;
constexpr Word dtDate = 21;
constexpr Word dtTime = 22;
constexpr Word dtDateTime = 23;
constexpr Word dtSQLTimeStamp = 24;
constexpr Word dtSQLTimeStampOffset = 25;
constexpr Word dtBoolean = 26;
constexpr Word dtBytes = 27;
constexpr Word dtVarBytes = 28;
constexpr Word dtExtBytes = 29;
constexpr Word dtExtVarBytes = 30;
constexpr Word dtBlob = 31;
constexpr Word dtMemo = 32;
constexpr Word dtWideMemo = 33;
constexpr Word dtVariant = 34;
// Structured values: 35 and 38 are described by named attributes, 37 is an array.
constexpr Word dtObject = 35;
constexpr Word dtReference = 36;
constexpr Word dtArray = 37;
constexpr Word dtTable = 38;
constexpr Word dtGuid = 39;
// Vectors: dense 42 to 48, sparse 49 to 54, by element type.
constexpr Word dtVectorVariant = 42;
constexpr Word dtVectorFloat16 = 43;
constexpr Word dtVectorFloat32 = 44;
constexpr Word dtVectorFloat64 = 45;
constexpr Word dtVectorInt8 = 46;
constexpr Word dtVectorUInt8 = 47;
constexpr Word dtVectorBit = 48;
constexpr Word dtSparseVectorVariant = 49;
constexpr Word dtSparseVectorFloat16 = 50;
constexpr Word dtSparseVectorFloat32 = 51;
constexpr Word dtSparseVectorFloat64 = 52;
constexpr Word dtSparseVectorInt8 = 53;
constexpr Word dtSparseVectorUInt8 = 54;
// The Python module's time-of-day values (12 and 16 bytes).
constexpr Word dtPythonTime = 251;
constexpr Word dtPythonTimeStamp = 252;

// The codes are shared by the record layout, the converters, the Firebird record set and
// the Python module, and some are written into buffers: a code must never move. Each
// entry pairs a constant with the number it must keep.
namespace datatypecodes_detail {
struct TCodeEntry {
  Word Code;
  int Expected;
};
inline constexpr TCodeEntry Table[] = {
    {dtUnknown, 0},
    {dtString, 1},           {dtExtString, 2},       {dtWideString, 3},
    {dtExtWideString, 4},    {dtFixedChar, 5},       {dtFixedWideChar, 6},
    {dtInt8, 7},             {dtInt16, 8},           {dtInt32, 9},
    {dtInt64, 10},           {dtUInt8, 11},          {dtUInt16, 12},
    {dtUInt32, 13},          {dtUInt64, 14},         {dtSingle, 15},
    {dtFloat, 16},           {dtExtended, 17},       {dtCurrency, 18},
    {dtBCD, 19},             {dtFMTBCD, 20},         {dtDate, 21},
    {dtTime, 22},            {dtDateTime, 23},       {dtSQLTimeStamp, 24},
    {dtSQLTimeStampOffset, 25}, {dtBoolean, 26},     {dtBytes, 27},
    {dtVarBytes, 28},        {dtExtBytes, 29},       {dtExtVarBytes, 30},
    {dtBlob, 31},            {dtMemo, 32},           {dtWideMemo, 33},
    {dtVariant, 34},         {dtObject, 35},         {dtReference, 36},
    {dtArray, 37},           {dtTable, 38},          {dtGuid, 39},
    {dtVectorVariant, 42},   {dtVectorFloat16, 43},  {dtVectorFloat32, 44},
    {dtVectorFloat64, 45},   {dtVectorInt8, 46},     {dtVectorUInt8, 47},
    {dtVectorBit, 48},       {dtSparseVectorVariant, 49}, {dtSparseVectorFloat16, 50},
    {dtSparseVectorFloat32, 51}, {dtSparseVectorFloat64, 52}, {dtSparseVectorInt8, 53},
    {dtSparseVectorUInt8, 54},
    {dtPythonTime, 251},     {dtPythonTimeStamp, 252},
};

constexpr bool AllCodesKeepTheirNumbers() {
  for (const TCodeEntry& e : Table)
    if (e.Code != e.Expected) return false;
  return true;
}

constexpr bool CodesAscendWithoutGapsWhereDefined() {
  // 0 to 39 and 42 to 54 without a hole, then the two Python codes.
  int next = 0;
  for (const TCodeEntry& e : Table) {
    if (e.Code == 42 && next == 40) next = 42;
    if (e.Code == 251 && next == 55) next = 251;
    if (e.Code != next) return false;
    ++next;
  }
  return next == 253;
}
}  // namespace datatypecodes_detail

static_assert(datatypecodes_detail::AllCodesKeepTheirNumbers(), "a field data type code moved");
static_assert(datatypecodes_detail::CodesAscendWithoutGapsWhereDefined(),
              "the field data type codes are not the closed set 0-39, 42-54, 251, 252");

// ==== The conversion contract =============================================================

class TStringHeap;

// The outcome of a value converter. Every status but csSuccess is a failure; the caller
// decides whether a failure is an error. The order is part of the contract: converters
// that combine two outcomes keep the greater one.
enum TConvertStatus : uint8_t {
  csSuccess,
  csBinaryTruncated,
  csStringTruncated,
  csDataTruncated,
  csFractionTruncated,
  csInvalidBinaryValue,
  csInvalidBlobValue,
  csInvalidDataMapping,
  csInvalidValueScale,
  csValueOverflow,
  csValueOutOfRange,
  csInvalidBooleanValue,
  csInvalidGUIDValue,
  csInvalidIntervalValue,
  csInvalidDateTimeValue,
  csInvalidSQLTimeStampValue,
  csInvalidIntegerValue,
  csInvalidNumericValue,
};

constexpr size_t ConvertStatusCount = 18;

// One message per status, indexed by TConvertStatus. Every text but the first holds one
// "%s" for the text of the offending value.
extern const std::array<const char*, ConvertStatusCount> ConvertStatusMessages;

// The single argument of every value converter. The caller owns the record and all it
// points to and fills all twelve fields before each call; the converter keeps nothing of
// it after returning.
//
//  - Source / Dest: the value (for Ext, blob and variant codes: the slot holding the
//    string-heap block, blob or variant-holder pointer).
//  - SourceOffset / SourceLen: for a variable-length source, the first unit taken and the
//    length in units (bytes, or UTF-16 units for wide text); a negative SourceLen on a
//    text source means "zero-terminated, measure it". Converters overwrite SourceLen.
//  - DestOffset / DestLen: for a variable-length destination, the units kept in front and
//    the capacity in units; on return DestLen is DestOffset plus the units written. For a
//    decimal destination DestLen is the precision; for a blob 0 or less means no limit.
//  - SourceScale / DestScale: decimal digits after the point.
//  - IgnoreConvertErrors: on a failure still store the family's substitute value.
//  - Format: the mapping rule's date and time format text, empty for none.
//  - FormatSettings: separators and patterns for number and date text.
//  - StringHeap: where an Ext destination's new block is taken and the old one returned.
struct TConvertInfo {
  TStringHeap* StringHeap = nullptr;
  const void* Source = nullptr;
  int32_t SourceOffset = 0;
  int32_t SourceLen = 0;
  int32_t SourceScale = 0;
  void* Dest = nullptr;
  int32_t DestOffset = 0;
  int32_t DestLen = 0;
  int32_t DestScale = 0;
  bool IgnoreConvertErrors = false;
  AnsiString Format;
  const TFormatSettings* FormatSettings = nullptr;
};

// A value converter: a stateless class-level function (a static member of the class that
// groups its family) reading ConvertInfo.Source and writing ConvertInfo.Dest.
using TConvertProcedure = TConvertStatus (*)(TConvertInfo& convertInfo);

// Parses a decimal text with the process-wide format settings. Blanks (bytes <= ' ') around
// the number are dropped; a text longer than 255 characters after that is refused, as is
// any text the decimal syntax refuses. The empty text is zero. Never raises; on False the
// record is left as it was.
bool TryTextToBcd(std::string_view text, TBcd& bcd);

// The larger of two bytes.
constexpr uint8_t MaxOfBytes(uint8_t a, uint8_t b) { return a > b ? a : b; }

// ==== Errors =================================================================================

// The root of the subsystem's errors. Created without a text it says
// "Unexpected data type mapping error".
class EDataTypeMappingError : public Exception {
  KESTRO_CLASS(EDataTypeMappingError, Exception)
 public:
  EDataTypeMappingError();
  explicit EDataTypeMappingError(AnsiString message) : Exception(std::move(message)) {}
};

KESTRO_EXCEPTION(EInvalidDBTypeMapping, EDataTypeMappingError);
KESTRO_EXCEPTION(EDataMappingError, EDataTypeMappingError);
KESTRO_EXCEPTION(EInvalidMapRuleExpression, EDataTypeMappingError);
KESTRO_EXCEPTION(EUnsupportedDataTypeMapping, EDataTypeMappingError);
KESTRO_EXCEPTION(EInvalidFieldTypeMapping, EDataTypeMappingError);

// The text of a failed conversion of a mapped field: "Field: " + field name + CR LF + the
// status message with its "%s" replaced by the value text. Only the status message is a
// format; the field name and the value text are taken literally.
AnsiString DataMappingErrorText(std::string_view fieldName, TConvertStatus status, std::string_view valueText);
// Raises EDataMappingError with DataMappingErrorText.
[[noreturn]] void RaiseDataMappingError(std::string_view fieldName, TConvertStatus status,
                                        std::string_view valueText);

// ==== Database type registry =================================================================

// One database type of a provider: its number (the hundreds name the provider), display
// name, and whether a mapping rule may restrict it by length and by scale.
class TDBTypeInfo : public TObject {
  KESTRO_CLASS(TDBTypeInfo, TObject)
 public:
  TDBTypeInfo(Word dbType, AnsiString name, bool lengthAllowed, bool scaleAllowed)
      : DBType(dbType), Name(std::move(name)), LengthAllowed(lengthAllowed), ScaleAllowed(scaleAllowed) {}

  // DBType / 100 * 100: 407 gives 400.
  Word GetDBProvider() const { return static_cast<Word>(DBType / 100 * 100); }

  Word DBType;
  AnsiString Name;
  bool LengthAllowed;
  bool ScaleAllowed;
};

// The registry: an owning list of types in the order of registration, one per number.
class TDBTypeInfos : public TObject {
  KESTRO_CLASS(TDBTypeInfos, TObject)
 public:
  TDBTypeInfos() = default;
  TDBTypeInfos(const TDBTypeInfos&) = delete;
  TDBTypeInfos& operator=(const TDBTypeInfos&) = delete;
  ~TDBTypeInfos() override;

  int Count() const { return static_cast<int>(items_.size()); }
  // 0-based; EListError "List index (<n>) out of bounds" outside the list.
  TDBTypeInfo* Items(int index) const;

  // Registers a type; a number already registered is ignored (the first registration
  // keeps its name and flags).
  void Add(Word dbType, std::string_view name, bool lengthAllowed, bool scaleAllowed);
  // Removes and frees one type.
  void Delete(int index);
  void Clear();

  // The type of that number, or nullptr.
  TDBTypeInfo* FindTypeInfo(Word dbType) const;
  // The first type whose name equals the given one without regard to case (the Unicode
  // case rule) among the types of the provider number (0: of any provider), or nullptr.
  TDBTypeInfo* FindTypeInfoByName(std::string_view name, Word provider) const;

  // Describes the first problem of a rule's database type and bounds, or gives nullptr:
  // "Database type is not defined" (number 0 while noFieldName), "Unsupported database
  // type: <n>", "Length can't be specified for the "<Name>" database type" (a bound not -1
  // on a type without length; tested first), "Scale can't be specified for the "<Name>"
  // database type". Never raises; the caller raises the error or drops it.
  std::unique_ptr<EInvalidDBTypeMapping> CheckDBType(Word dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                                                     int32_t dbScaleMin, int32_t dbScaleMax,
                                                     bool noFieldName) const;

 private:
  std::vector<std::unique_ptr<TDBTypeInfo>> items_;
};

// The process-wide registry, created at load before any provider registers its types and
// freed at unload. Raises EAssertionFailed outside that time.
TDBTypeInfos& DBTypeInfos();

// The unit's own format settings: at load a copy of the decimal, date and time separators,
// the short date and long time patterns and the AM/PM designators of the process-wide
// settings as they stand then; every other field empty. The date and time text parsers
// read it (and change only private copies).
const TFormatSettings& InternalFormatSettings();

// ==== Map rules ==============================================================================

class TConverterManager;

// A rule that presents a column as another field type: for a named field (FieldName) or
// for every column of a database type (DBType), optionally within ranges of the column's
// length and scale (-1: no bound). FieldLength / FieldScale -1 let the record set derive
// the mapped size.
class TMapRule : public TCollectionItem {
  KESTRO_CLASS(TMapRule, TCollectionItem)
 public:
  TMapRule() = default;

  // Into a TMapRule (or descendant): every value of this class. Any other target stays
  // unchanged and nothing is raised.
  void AssignTo(TPersistent* dest) const override;
  // The same copy without the class test.
  virtual void CopyValuesTo(TMapRule* dest) const;

  Word GetDBProvider() const { return static_cast<Word>(DBType / 100 * 100); }

  AnsiString FieldName;
  Word DBType = 0;
  int32_t DBLengthMin = -1;
  int32_t DBLengthMax = -1;
  int32_t DBScaleMin = -1;
  int32_t DBScaleMax = -1;
  int32_t FieldLength = -1;
  int32_t FieldScale = -1;
  AnsiString Format;
  bool IgnoreErrors = false;
};
using TMapRuleClass = const TClass*;

// A rule with the field data type it maps to (0: none).
class TCRMapRule : public TMapRule {
  KESTRO_CLASS(TCRMapRule, TMapRule)
 public:
  TCRMapRule() = default;

  // Into a TCRMapRule: every value, FieldType included; otherwise as TMapRule.
  void AssignTo(TPersistent* dest) const override;
  void CopyValuesTo(TMapRule* dest) const override;

  Word FieldType = 0;
};
using TCRMapRuleClass = const TClass*;

// A collection of map rules with typed item access.
class TMapRules : public TCollection {
  KESTRO_CLASS(TMapRules, TCollection)
 public:
  explicit TMapRules(const TClass* itemClass) : TCollection(itemClass) {}

  TMapRule* GetItem(int index) const { return static_cast<TMapRule*>(Items(index)); }
  void SetItem(int index, const TMapRule* rule) { SetItems(index, rule); }
};

// The class functions of a rule collection class. A provider's collection declares itself
// with KESTRO_CLASS_META and a descendant of this meta class overriding what it changes.
struct TCRMapRulesMeta : TClass {
  using TClass::TClass;
  // The class of the rules the collection creates.
  virtual const TClass* GetMapRuleClass() const;
  // The provider's converter manager; the base raises
  // "The TCRMapRules.GetConverterManager function must be overriden".
  virtual TConverterManager* GetConverterManager() const;
};

// The ordered rules of a connection or record set.
class TCRMapRules : public TMapRules {
  KESTRO_CLASS_META(TCRMapRules, TMapRules, TCRMapRulesMeta)
 public:
  TCRMapRules() : TCRMapRules(StaticClass()) {}

  TCRMapRule* GetItem(int index) const { return static_cast<TCRMapRule*>(Items(index)); }
  void SetItem(int index, const TCRMapRule* rule) { SetItems(index, rule); }

  // The class functions reached through this collection's class.
  const TCRMapRulesMeta* MapRulesClass() const;
  const TClass* GetMapRuleClass() const { return MapRulesClass()->GetMapRuleClass(); }
  TConverterManager* GetConverterManager() const { return MapRulesClass()->GetConverterManager(); }

  // Validates the database type and bounds with DBTypeInfos().CheckDBType (noFieldName:
  // the name is empty) and appends a new rule. An invalid rule raises the
  // EInvalidDBTypeMapping, or with IgnoreInvalidRules gives nullptr; either way the
  // collection is unchanged. Neither the field type, length and scale nor the order of
  // the bounds are checked. The rule's format is GetDefaultFormat(rule, format); when that
  // raises, the new rule is removed again.
  TCRMapRule* AddRule(std::string_view fieldName, Word dbType, int32_t dbLengthMin, int32_t dbLengthMax,
                      int32_t dbScaleMin, int32_t dbScaleMax, Word fieldType, int32_t fieldLength,
                      int32_t fieldScale, bool ignoreErrors, std::string_view format);

  // The first rule for the field name (compared with the Unicode case rule) whose DBType
  // is 0 or matches the column; nullptr when none.
  TCRMapRule* FindRuleByFieldName(std::string_view fieldName, Word dbType, int32_t dbLength,
                                  int32_t dbScale) const;
  // The first rule with a DBType that matches the column (rules naming a field included).
  TCRMapRule* FindRuleByDBType(Word dbType, int32_t dbLength, int32_t dbScale) const;
  // The rule's DBType is dbType, and the length and scale are -1 or within the rule's
  // bounds (a bound of -1 is open).
  static bool MatchDBType(const TMapRule* rule, Word dbType, int32_t dbLength, int32_t dbScale);
  // A non-empty format unchanged; for an empty one the converter manager's default date,
  // time or date-time format for a date, time or timestamp rule, else the empty text.
  AnsiString GetDefaultFormat(const TCRMapRule* rule, std::string_view format) const;

  bool Enabled = true;
  bool IgnoreInvalidRules = false;

 protected:
  // For descendants: the collection as the class `meta` makes it.
  explicit TCRMapRules(const TCRMapRulesMeta* meta);
};
using TCRMapRulesClass = const TCRMapRulesMeta*;

// ==== Converter manager ======================================================================

// Computes a mapped field's length or scale from the source field's.
using TCalcSizeFunc = int32_t (*)(int32_t value);

class TSizeConverters {
 public:
  static int32_t SameSize(int32_t value) { return value; }
  // Twice the value (32-bit wrap-around).
  static int32_t DoubleSize(int32_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) * 2u);
  }
  // The value shifted right by one bit as an unsigned number: -2 gives 2147483647.
  static int32_t HalfSize(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) >> 1); }
  static int32_t ZeroSize(int32_t) { return 0; }
  static int32_t Size20(int32_t) { return 20; }
  static int32_t Size32(int32_t) { return 32; }
  // 38, the length of a GUID text.
  static int32_t GuidStringSize(int32_t) { return 38; }
};

// How a database type is fetched when a rule asks for FieldType: the value is fetched and
// held as InternalType. Bounds of -1 are open.
class TFetchConverter : public TObject {
  KESTRO_CLASS(TFetchConverter, TObject)
 public:
  TFetchConverter() = default;
  TFetchConverter(Word dbType, int32_t dbLengthMin, int32_t dbLengthMax, int32_t dbScaleMin, int32_t dbScaleMax,
                  Word fieldType, Word internalType, TConvertProcedure getConverter,
                  TConvertProcedure putConverter)
      : DBType(dbType), DBLengthMin(dbLengthMin), DBLengthMax(dbLengthMax), DBScaleMin(dbScaleMin),
        DBScaleMax(dbScaleMax), FieldType(fieldType), InternalType(internalType), GetConverter(getConverter),
        PutConverter(putConverter) {}

  Word DBType = 0;
  int32_t DBLengthMin = -1;
  int32_t DBLengthMax = -1;
  int32_t DBScaleMin = -1;
  int32_t DBScaleMax = -1;
  Word FieldType = 0;
  Word InternalType = 0;
  TConvertProcedure GetConverter = nullptr;
  TConvertProcedure PutConverter = nullptr;
};

// The converters of one ordered pair of field data types: GetConverter turns a value held
// as SourceDataType into DestDataType (a mapped field being read), PutConverter the other
// way (written); CalcLength / CalcScale derive the mapped field's size (nullptr: none).
class TOnDemandConverter : public TObject {
  KESTRO_CLASS(TOnDemandConverter, TObject)
 public:
  TOnDemandConverter() = default;
  TOnDemandConverter(Word sourceDataType, Word destDataType, TCalcSizeFunc calcLength, TCalcSizeFunc calcScale,
                     TConvertProcedure getConverter, TConvertProcedure putConverter)
      : SourceDataType(sourceDataType), DestDataType(destDataType), CalcLength(calcLength), CalcScale(calcScale),
        GetConverter(getConverter), PutConverter(putConverter) {}

  // A new entry with the same six fields.
  std::unique_ptr<TOnDemandConverter> Clone() const { return std::make_unique<TOnDemandConverter>(*this); }

  Word SourceDataType = 0;
  Word DestDataType = 0;
  TCalcSizeFunc CalcLength = nullptr;
  TCalcSizeFunc CalcScale = nullptr;
  TConvertProcedure GetConverter = nullptr;
  TConvertProcedure PutConverter = nullptr;
};

// One slot: the stored hash of the entry's key (0: empty slot) and the owned entry.
struct TConverterDictionaryItem {
  int32_t Hash = 0;
  std::unique_ptr<TObject> Value;
};
using TConverterDictionaryItemArray = std::vector<TConverterDictionaryItem>;

// An open-addressing hash table over pairs of 16-bit codes: a power-of-two slot array (0
// slots, or 4 and more), home slot = stored hash AND (slots - 1), linear probing with
// wrap-around, the stored hash compared before an entry is touched. At most half the slots
// are occupied (GrowThreshold), so every probe ends at an empty slot. The table owns its
// entries.
//
// Errors: EDataTypeMappingError "List capacity out of bounds" for a negative capacity or a
// positive one below Count; "List does not allow duplicates" when a key is added twice
// (the table is left as it was). Lookups never raise.
class TConverterDictionary : public TObject {
  KESTRO_CLASS(TConverterDictionary, TObject)
 public:
  TConverterDictionary() = default;
  explicit TConverterDictionary(int32_t capacity);
  TConverterDictionary(const TConverterDictionary&) = delete;
  TConverterDictionary& operator=(const TConverterDictionary&) = delete;
  ~TConverterDictionary() override;

  // The stored hash of a key (a, b): never 0.
  static constexpr int32_t HashOf(Word a, Word b) {
    const uint32_t x = a;
    const uint32_t y = b;
    const uint32_t h = (x == 0 && y == 0) ? 42u : ((x ^ y) ^ (y << 3) ^ (x << 6) ^ (y << 9) ^ (x << 12));
    return static_cast<int32_t>(((h & 0x7FFFFFFFu) + 1u) & 0x7FFFFFFFu);
  }

  int32_t Count() const { return count_; }
  int32_t GrowThreshold() const { return grow_threshold_; }
  int32_t SlotCount() const { return static_cast<int32_t>(items_.size()); }
  const TConverterDictionaryItemArray& Items() const { return items_; }

  // Nothing when the slot count already equals the capacity; 0 clears the table; otherwise
  // the smallest power of two from 4 up that is at least the capacity, doubled once more
  // when three quarters of it are below the capacity (256 gives 512, 5 gives 8, 7 gives 16).
  void SetCapacity(int32_t capacity);
  // Doubles the slots (4 when there are none).
  void Grow();
  // Frees every entry and the slot array.
  void Clear();
  // The complement of the first empty slot of the hash's probe sequence (negative), or
  // INT32_MIN when there are no slots.
  int32_t FindEmptySlot(int32_t hash) const;

 protected:
  // New slot array of newSize (a power of two, or 0 with no entries); the entries are put
  // back walking the old slots from index 0.
  void Rehash(int32_t newSize);
  // Stores a new entry whose key is known to be absent.
  void Insert(int32_t hash, std::unique_ptr<TObject> entry);
  [[noreturn]] static void RaiseDuplicate();

  TConverterDictionaryItemArray items_;
  int32_t count_ = 0;
  int32_t grow_threshold_ = 0;
};

class TFetchConverterDictionary : public TConverterDictionary {
  KESTRO_CLASS(TFetchConverterDictionary, TConverterDictionary)
 public:
  using TConverterDictionary::TConverterDictionary;

  // The slot of the entry with exactly these six values (0 or more), or the complement of
  // the empty slot ending the probe (INT32_MIN without slots).
  int32_t FindIndex(Word dbType, int32_t dbLengthMin, int32_t dbLengthMax, int32_t dbScaleMin,
                    int32_t dbScaleMax, Word fieldType) const;
  // The first entry on the probe sequence of (dbType, fieldType) whose ranges admit the
  // length and scale (-1 passes every bound); -1 when none.
  int32_t FindMatchIndex(Word dbType, int32_t dbLength, int32_t dbScale, Word fieldType) const;
  void Add(std::unique_ptr<TFetchConverter> entry);
  TFetchConverter* Find(Word dbType, int32_t dbLength, int32_t dbScale, Word fieldType) const;

  TFetchConverter* Entry(int32_t index) const {
    return static_cast<TFetchConverter*>(items_[static_cast<size_t>(index)].Value.get());
  }
};

class TOnDemandConverterDictionary : public TConverterDictionary {
  KESTRO_CLASS(TOnDemandConverterDictionary, TConverterDictionary)
 public:
  using TConverterDictionary::TConverterDictionary;

  // The slot of the pair's entry (0 or more), or the complement of the empty slot ending
  // the probe (INT32_MIN without slots).
  int32_t FindIndex(Word sourceType, Word destType) const {
    const int32_t size = static_cast<int32_t>(items_.size());
    if (size == 0) return INT32_MIN;
    const int32_t hash = HashOf(sourceType, destType);
    const int32_t mask = size - 1;
    int32_t index = hash & mask;
    for (;;) {
      const TConverterDictionaryItem& item = items_[static_cast<size_t>(index)];
      if (item.Hash == 0) return ~index;
      if (item.Hash == hash) {
        const auto* entry = static_cast<const TOnDemandConverter*>(item.Value.get());
        if (entry->SourceDataType == sourceType && entry->DestDataType == destType) return index;
      }
      index = (index + 1) & mask;
    }
  }
  void Add(std::unique_ptr<TOnDemandConverter> entry);
  TOnDemandConverter* Find(Word sourceType, Word destType) const {
    const int32_t index = FindIndex(sourceType, destType);
    return index >= 0 ? Entry(index) : nullptr;
  }

  // Registers a clone of (source, dest) under newSource / newDest; nothing when the pair
  // has no entry.
  void CopyForSource(Word sourceType, Word destType, Word newSourceType);
  void CopyForDest(Word sourceType, Word destType, Word newDestType);
  // For every entry with oldType on either side a clone with the source replaced when it
  // is oldType, else the destination ((old, old) gives (new, old)).
  void CopyOfType(Word oldType, Word newType);

  TOnDemandConverter* Entry(int32_t index) const {
    return static_cast<TOnDemandConverter*>(items_[static_cast<size_t>(index)].Value.get());
  }
};

// The converter registry of one database provider: fetch converters (how a database type
// is held when a rule asks for a field type) and on-demand converters (pairs of field data
// types). The constructor registers the built-in conversion matrix; a provider derives its
// manager, adds its fetch converters and answers its provider number.
class TConverterManager : public TObject {
  KESTRO_CLASS(TConverterManager, TObject)
 public:
  // The fetch dictionary with capacity 256 and the on-demand one with 1024, then the
  // built-in matrix.
  TConverterManager();
  TConverterManager(const TConverterManager&) = delete;
  TConverterManager& operator=(const TConverterManager&) = delete;
  ~TConverterManager() override;

  // Internal type = field type, all bounds -1, no procedures.
  void AddFetchConverter(Word dbType, Word fieldType);
  void AddFetchConverterEx(Word dbType, Word fieldType, Word internalType, TConvertProcedure getConverter,
                           TConvertProcedure putConverter);
  void AddFetchConverterRange(Word dbType, int32_t dbLengthMin, int32_t dbLengthMax, int32_t dbScaleMin,
                              int32_t dbScaleMax, Word fieldType);
  void AddFetchConverterRangeEx(Word dbType, int32_t dbLengthMin, int32_t dbLengthMax, int32_t dbScaleMin,
                                int32_t dbScaleMax, Word fieldType, Word internalType,
                                TConvertProcedure getConverter, TConvertProcedure putConverter);
  void AddFetchConverterObject(std::unique_ptr<TFetchConverter> entry);
  void AddOnDemandConverter(Word sourceType, Word destType, TConvertProcedure getConverter,
                            TConvertProcedure putConverter, TCalcSizeFunc calcLength = nullptr,
                            TCalcSizeFunc calcScale = nullptr);
  void AddOnDemandConverterObject(std::unique_ptr<TOnDemandConverter> entry);

  // -1 as length or scale passes any bound; nullptr when nothing matches.
  TFetchConverter* FindFetchConverter(Word dbType, int32_t dbLength, int32_t dbScale, Word fieldType) const {
    return fetch_converters_->Find(dbType, dbLength, dbScale, fieldType);
  }
  TOnDemandConverter* FindOnDemandConverter(Word sourceType, Word destType) const {
    return on_demand_converters_->Find(sourceType, destType);
  }

  void ClearFetchConverters();
  void ClearOnDemandConverters();
  void CopyOnDemandConverterForSource(Word sourceType, Word destType, Word newSourceType);
  void CopyOnDemandConverterForDest(Word sourceType, Word destType, Word newDestType);
  void CopyOnDemandConvertersOfType(Word oldType, Word newType);

  // The default formats of date, time and timestamp rules with no format ("" here).
  virtual AnsiString GetDefaultDateFormat() const;
  virtual AnsiString GetDefaultTimeFormat() const;
  virtual AnsiString GetDefaultDateTimeFormat() const;
  // The hundreds of the provider's database type numbers; 0 here.
  virtual Word GetDBProvider() const;

  const TFetchConverterDictionary& FetchConverters() const { return *fetch_converters_; }
  const TOnDemandConverterDictionary& OnDemandConverters() const { return *on_demand_converters_; }

 private:
  // Registers the built-in conversion matrix (CRDataTypeMapMatrix.cpp).
  void AddBuiltInConverters();

  std::unique_ptr<TFetchConverterDictionary> fetch_converters_;
  std::unique_ptr<TOnDemandConverterDictionary> on_demand_converters_;
};
using TConverterManagerClass = const TClass*;

}  // namespace kestro
