// The Firebird record set: the block fetch. The output XSQLVARs are pointed at the cells of
// a record block, isc_dsql_fetch fills up to FetchRows items, and a conversion pass moves the
// values that arrive in the fetch buffer and turns client dates into TDateTime.
#include <cmath>
#include <cstring>

#include "core/CLRClasses.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/MemDataBlocks.h"
#include "datavalues/MemDataBlob.h"
#include "firebird/IBCArray.h"
#include "firebird/IBCClassesBlob.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConsts.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCTimeZone.h"
#include "platform/Bcd.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

// A memo whose subtype is a string type carries its text in the fetch-buffer slot instead of a
// blob id. The conversion and object-reading passes both test this, so that such text is not
// loaded as an id.
bool IsTextMemo(const TFieldDesc& f) {
  const Word t = f.DataType();
  const Word s = f.SubDataType();
  return (t == dtMemo && (s == dtString || s == dtFixedChar)) || (t == dtWideMemo && (s == dtWideString || s == dtFixedWideChar));
}

// The filter shared by AllocFetchBuffer and PrepareBinding. Both must accept the same fields, or
// the slot offsets handed out by one would not fit the row size summed by the other. The null test
// also catches a failed dynamic_cast.
bool IsBoundField(const TFieldDesc* f) { return f != nullptr && !f->HasParent() && f->FieldDescKind == fdkData; }

// Drops trailing bytes equal to one of the two values.
int32_t TrimRight(const uint8_t* p, int32_t len, uint8_t a, uint8_t b) {
  while (len > 0 && (p[len - 1] == a || p[len - 1] == b)) --len;
  // "ab" followed by three blanks goes in with len 5 and comes out as 2; a value made up of pad
  // alone comes out as 0.
  return len;
}

}  // namespace

// ---- time-zone values -------------------------------------------------------------------

void TGDSRecordSet::ReadTimeZoneValue(TSharedObject* object, Word dataType, const void* raw) {
  auto* value = dynamic_cast<TIBCTimeStampTZ*>(object);
  const int32_t size = TIBCTimeStampTZ::BufferSize(dataType);
  // An object of another class, a missing source or a type without a buffer size leaves the target
  // untouched.
  if (value == nullptr || raw == nullptr || size == 0) return;
  value->AllocBuffer();
  std::memcpy(value->GetBuffer(), raw, static_cast<size_t>(size));
}

// Converts a zoned value to a date-time in local time. It returns 0 when the client library offers
// no time-zone utilities, so a caller cannot tell that case from a real value of 0.
TDateTime TGDSRecordSet::DecodeTimeZoneDateTime(TGDS* gds, int16_t sqlType, const void* raw) {
  TTimeZoneUtils* utils = gds != nullptr && gds->OOApi ? gds->OOApi->TimeZoneUtils : nullptr;
  if (utils == nullptr) return 0;
  if (sqlType == SQL_TIMESTAMP_TZ_EX || sqlType == SQL_TIMESTAMP_TZ)
    return utils->DecodeTimeStampTzLocal(Load<ISC_TIMESTAMP_TZ_EX>(raw));
  // The decoded value can carry a day part: 1.75 becomes 0.75, and -1.25 becomes 0.25, which is
  // 06:00 in both readings of the fraction.
  const TDateTime value = utils->DecodeTimeTzLocal(Load<ISC_TIME_TZ_EX>(raw));
  // Only the time of day (a date-time's fraction counts from midnight on either side of 0).
  return std::fabs(value - std::trunc(value));
}

// ---- fetch buffer --------------------------------------------------------------------------

int32_t TGDSRecordSet::FetchBufferSlotSize(const TIBCFieldDesc& field) {
  // Gives the bytes one row needs for this field, or 0 if the value is fetched straight into the
  // record. AllocFetchBuffer sums these sizes and PrepareBinding turns them into offsets, so both
  // depend on the same answer for the same field.
  if (!field.NeedsFetchBuffer) return 0;
  const Word t = field.DataType();
  const Word s = field.SubDataType();
  const int32_t length = field.Length;
  const int32_t lengthWord = field.Fixed ? 0 : 2;
  if (t == dtExtString || t == dtExtVarBytes || (t == dtMemo && (s == dtString || s == dtFixedChar))) {
    // With Length 10 and 4 bytes per character, a varying text needs 10 * 4 + 1 + 2 = 43 bytes and
    // a fixed one 41, as it has no length word. dtExtVarBytes counts bytes, so its length is not
    // multiplied.
    const int32_t bpc = GetBytesPerChar();
    return (bpc <= 1 || t == dtExtVarBytes ? length + 1 : length * bpc + 1) + lengthWord;
  }
  if (t == dtWideString || t == dtExtWideString || (t == dtWideMemo && (s == dtWideString || s == dtFixedWideChar)))
    return length * field.CharLength + 1 + lengthWord;
  // These sizes match the extended client structures: a 4-byte time, a 2-byte zone and a 2-byte
  // offset make 8, and the date of a timestamp adds 4 more.
  if (t == dtTimeTZEx || t == dtTimeTZ) return 8;
  if (t == dtTimeStampTZEx || t == dtTimeStampTZ) return 12;
  return 8;
}

void TGDSRecordSet::AllocFetchBuffer() {
  // Without such fields every value goes directly into the record and no buffer is made. Any
  // earlier buffer is released first, since the row size or the number of rows may differ.
  if (!HasComplexFields() && !has_wide_string_fields_) return;
  FreeFetchBuffer();
  int32_t rowSize = 0;
  for (int i = 0; i < Fields().Count(); ++i) {
    auto* f = dynamic_cast<TIBCFieldDesc*>(Fields().Items(i));
    if (!IsBoundField(f) || !f->NeedsFetchBuffer) continue;
    rowSize += FetchBufferSlotSize(*f);
  }
  if (rowSize > 0) {
    // The product is formed in 64 bits, because row size times row count could overflow 32. Note
    // that fetch_buffer_size_ holds the size of one row, which the other methods use as a stride,
    // not the size of the allocation.
    fetch_buffer_ = Marshal::AllocHGlobal(static_cast<int64_t>(rowSize) * fetch_rows_);
    fetch_buffer_size_ = rowSize;
  }
}

// Picks the short path ConvertFetchedBlock takes for the field. The slot test matters because
// cvVaryingToHeap reads a length word from the slot, and fixed types have none there.
TGDSRecordSet::TConversion TGDSRecordSet::ConversionOf(const TBoundField& b) {
  const TIBCFieldDesc& f = *b.Field;
  const Word t = f.DataType();
  const Word s = f.SubDataType();
  if (t == dtExtString && b.SlotOffset >= 0 && f.HasValueLen() && !f.Fixed && s != dtFixedChar &&
      s != dtFixedWideChar)
    return cvVaryingToHeap;
  if ((t == dtDate || t == dtTime || t == dtDateTime) && b.SqlType == SQL_TIMESTAMP) return cvTimeStamp;
  return cvGeneral;
}

// Works out once, per field, what the block methods would otherwise look up for every row. The
// lists are reused while bound_ready_ stays true, so a change to the fields or the descriptor area
// calls for running this again.
void TGDSRecordSet::PrepareBinding() {
  bound_.clear();
  shared_fields_.clear();
  slot_clears_.clear();
  needs_conversion_ = false;
  const TXSQLVARLayout& layout = XSQLVARLayout(sqlda_ != nullptr ? sqlda_->VarType() : vtGDS);
  (void)layout;
  int32_t slot = 0;
  for (int i = 0; i < Fields().Count(); ++i) {
    auto* f = dynamic_cast<TIBCFieldDesc*>(Fields().Items(i));
    if (!IsBoundField(f)) continue;
    switch (f->DataType()) {
      case dtString: case dtExtString: case dtWideString: case dtExtWideString: case dtFMTBCD:
      case dtDate: case dtTime: case dtDateTime: case dtBytes: case dtVarBytes: case dtExtVarBytes:
      case dtBlob: case dtMemo: case dtWideMemo: case dtArray:
      case dtTimeTZEx: case dtTimeStampTZEx: case dtTimeTZ: case dtTimeStampTZ:
        needs_conversion_ = true;
        break;
      default:
        break;
    }
    const int32_t slotSize = f->NeedsFetchBuffer ? FetchBufferSlotSize(*f) : 0;
    if (f->IsSharedObject()) shared_fields_.push_back(f);
    if (f->NeedsFetchBuffer) {
      const Word t = f->DataType();
      const Word s = f->SubDataType();
      int32_t bytes = 8;
      // Chooses how much of the slot start InitBlockFields zeroes. A fixed dtWideString gets 0
      // because it has neither a length word nor an id to reset.
      if (t == dtMemo && (s == dtString || s == dtFixedChar))
        bytes = 1;
      else if ((t == dtWideMemo && (s == dtWideString || s == dtFixedWideChar)) || t == dtWideString)
        bytes = t == dtWideString && f->Fixed ? 0 : 2;
      // Keeps the clear inside the slot: a fixed one-character text has a slot of 1 + 1 = 2 bytes,
      // and the default of 8 would run into the next field.
      if (bytes > slotSize) bytes = slotSize;
      if (bytes > 0) slot_clears_.push_back({slot, bytes});
    }
    // A field without a matching descriptor entry gets no binding, but its slot space is still
    // counted below.
    if (sqlda_ != nullptr && f->ActualFieldNo >= 0 && f->ActualFieldNo < sqlda_->Sqld()) {
      TSQLVARAccessor* var = sqlda_->Vars(f->ActualFieldNo);
      TBoundField b{};
      b.Field = f;
      b.Var = var;
      b.Entry = static_cast<uint8_t*>(var->Entry());
      // A VARYING value into the record: its length lands on the record's length word.
      const bool varyingInRecord = (f->DataType() == dtString || f->DataType() == dtVarBytes) && !f->Fixed;
      b.RecordOffset = varyingInRecord ? f->Offset : f->DataOffset;
      // -1 marks a value that is fetched into the record itself; later code tests the sign to
      // choose between slot and record.
      b.SlotOffset = f->NeedsFetchBuffer ? slot : -1;
      b.IndicatorOffset = IndicatorOffset(*f);
      b.SqlType = var->SqlType();
      b.Nullable = var->IsNullable();
      bound_.push_back(b);
    }
    // Advances for unbound fields too, in step with AllocFetchBuffer. With slot sizes 43, 8 and 12
    // the offsets are 0, 43 and 51, and the row takes 63 bytes.
    slot += slotSize;
  }
  row_fixes_.clear();
  converted_.clear();
  reads_fetched_objects_ = false;
  // row_fixes_ and converted_ keep pointers into bound_, so they are filled after its last
  // push_back; growing the vector later would leave them dangling.
  for (const TBoundField& b : bound_) {
    if (b.SqlType == SQL_FLOAT || b.SqlType == SQL_BOOLEAN || !b.Nullable) row_fixes_.push_back(&b);
    if (b.Field->NeedsConversion) converted_.push_back({&b, ConversionOf(b)});
    const Word t = b.Field->DataType();
    // The range test relies on the numeric order of the type constants, with the blob and memo
    // types lying between dtBlob and dtWideMemo. ReadFetchedObjects repeats this condition, and
    // the two must agree or some objects would be skipped.
    if (t == dtArray || (t >= dtBlob && t <= dtWideMemo && !IsTextMemo(*b.Field))) reads_fetched_objects_ = true;
  }
  // The fields whose values live outside the record, as the record store creates them for
  // each new record: a string-heap value starts as a nil reference, the others as objects
  // made by CreateComplexField.
  nil_value_fields_.clear();
  object_value_fields_.clear();
  // This filter is looser than IsBoundField: it excludes calculated fields but accepts other kinds
  // that are not fdkData, since those also need a reference in a new record.
  for (int i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* f = Fields().Items(i);
    if (f == nullptr || !f->IsSharedObject() || f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
    (IsHeapDataType(f->DataType()) ? nil_value_fields_ : object_value_fields_).push_back(f);
  }
  bound_ready_ = true;
}

// Prepares the records of a block before the fetch. ConvertFetchedValue and ReadFetchedObjects
// look up the objects created here, and skip a blob or array whose object they do not find.
void TGDSRecordSet::InitBlockFields(PBlockHeader block) {
  if (!HasComplexFields()) return;
  if (!bound_ready_) PrepareBinding();
  TBlockManager& manager = BlockManager();
  const Word count = BlockHeader::ItemCount(block);
  // What CreateComplexFields does for each record, without finding the fields again.
  const bool create = !IsClone();
  for (int j = 0; j < count; ++j) {
    void* recBuf = ItemHeader::Data(manager.BlockItem(block, j));
    // Done for clones as well, which get no objects here: their cells then hold nil instead of
    // leftover bytes that could be taken for pointers.
    for (TFieldDesc* f : shared_fields_) Store<void*>(FieldData(recBuf, *f), nullptr);
    if (!create) continue;
    for (TFieldDesc* f : nil_value_fields_) Store<void*>(FieldData(recBuf, *f), nullptr);
    for (TFieldDesc* f : object_value_fields_) CreateComplexField(recBuf, f);
  }
  if (fetch_buffer_ == nullptr) return;
  // The start of every slot of every row: a length word, a first byte or an 8-byte id.
  auto* row = static_cast<uint8_t*>(fetch_buffer_);
  // The buffer has fetch_rows_ rows, while the block may count more items, so the loop stops at
  // whichever ends first.
  for (int j = 0; j < count && j < static_cast<int>(fetch_rows_); ++j, row += fetch_buffer_size_) {
    for (const TSlotClear& c : slot_clears_) {
      switch (c.Bytes) {  // a length word, a first byte or an 8-byte id
        case 2: Store<uint16_t>(row + c.Offset, 0); break;
        case 8: Store<uint64_t>(row + c.Offset, 0); break;
        default: std::memset(row + c.Offset, 0, static_cast<size_t>(c.Bytes)); break;
      }
    }
  }
}

// ---- the block fetch ------------------------------------------------------------------------

void TGDSRecordSet::FetchBlock(PBlockHeader block, bool /*fetchBack*/, int32_t& rowsObtained) {
  rowsObtained = 0;
  if (!bound_ready_) PrepareBinding();
  const TXSQLVARLayout& layout = XSQLVARLayout(sqlda_->VarType());
  uint8_t* record = ItemHeader::Data(BlockManager().BlockItem(block, 0));
  // The data areas of neighbouring items lie one item header plus one record apart. Stepping by
  // this distance relies on the items being laid out contiguously in the block.
  const intptr_t itemSize = static_cast<intptr_t>(BlockManager().RecordSize) + ItemHeader::HeaderSize;
  auto* fetchBuffer = static_cast<uint8_t*>(fetch_buffer_);
  // The fetch loop below moves these pointers forward row by row, so they have to be set back to
  // the first record and first buffer row for each block.
  for (TBoundField& b : bound_) {
    uint8_t* data = b.SlotOffset >= 0 ? fetchBuffer + b.SlotOffset : record + b.RecordOffset;
    b.Step = b.SlotOffset >= 0 ? static_cast<intptr_t>(fetch_buffer_size_) : itemSize;
    auto* ind = reinterpret_cast<int16_t*>(record + b.IndicatorOffset);
    Store<void*>(b.Entry + layout.sqldata, data);
    Store<int16_t*>(b.Entry + layout.sqlind, ind);
  }

  gds_command_->CheckCursorOpened();
  TGDS* gds = GetGDS();
  ISC_STATUS* status = gds_command_->StatusVector();
  isc_stmt_handle* statement = gds_command_->StatementHandlePtr();
  const auto dialect = static_cast<unsigned short>(gds_connection_->SQLDialect());  // 1..3
  auto* xsqlda = static_cast<XSQLDA*>(sqlda_->Buffer());
  const auto rows = static_cast<int32_t>(fetch_rows_);
  const intptr_t dataAt = layout.sqldata, indAt = layout.sqlind;
  // A nonzero status that Check lets pass uses up an attempt without a row. The pointers stay
  // where they are, so the next row fills the same record and the block has no gaps; with one such
  // status in 25 attempts, at most 24 rows arrive.
  for (int32_t attempt = 0; attempt < rows; ++attempt) {
    const ISC_STATUS result = gds->Call([&] { return gds->isc_dsql_fetch(status, statement, dialect, xsqlda); });
    if (result == FetchNoMoreRows) {
      gds_command_->SetCursorState(csFetched);
      break;
    }
    if (result != 0) {
      {
        // If Check throws, the cursor is marked as fetched before the exception leaves, so the
        // state does not claim that more rows are waiting.
        ScopeFail onFailure([&] { gds_command_->SetCursorState(csFetched); });
        Check(result);
      }
      continue;
    }
    ++rowsObtained;
    // Must run before the pointers advance, because it finds the current row's value and indicator
    // through the descriptor entries.
    for (const TBoundField* b : row_fixes_) {
      auto* data = Load<uint8_t*>(b->Entry + dataAt);
      if (b->SqlType == SQL_FLOAT) {
        // Widens 4 bytes to 8 in place. The float is read in full before the double overwrites it,
        // and the cell must have room for 8 bytes.
        Store<double>(data, static_cast<double>(Load<float>(data)));
      } else if (b->SqlType == SQL_BOOLEAN) {
        Store<uint16_t>(data, data[0] != 0 ? 1 : 0);
      }
      // For a column that cannot be null the indicator is set here, so that an old -1 does not
      // make the later passes skip the value.
      if (!b->Nullable) Store<int16_t>(Load<int16_t*>(b->Entry + indAt), 0);
    }
    // The next row's value and indicator: one record (or one fetch-buffer row) further on.
    // (Everything is read before the entry is written: a write through a byte pointer could
    // touch anything, so the compiler reads again what is read after it.)
    for (const TBoundField& b : bound_) {
      uint8_t* const entry = b.Entry;
      uint8_t* const data = Load<uint8_t*>(entry + dataAt) + b.Step;
      // Indicators live in the record even when the value goes to a slot, so they move by itemSize
      // while the value moves by its own Step.
      uint8_t* const ind = Load<uint8_t*>(entry + indAt) + itemSize;
      Store<uint8_t*>(entry + dataAt, data);
      Store<uint8_t*>(entry + indAt, ind);
    }
  }
  if (rowsObtained > 0) {
    // Conversion comes first because it gives each blob object its id; ReadFetchedObjects may then
    // read the blob through that id.
    if (needs_conversion_) ConvertFetchedBlock(block, rowsObtained);
    if (HasComplexFields() && reads_fetched_objects_) ReadFetchedObjects(block, rowsObtained);
  }
  // In this mode a single block ends the fetch, even if the end-of-rows status was not met.
  if (SmartFetchState() == sfDataByKey) gds_command_->SetCursorState(csFetched);
}

// Walks the rows obtained and rewrites each non-null value in the form the record expects. Slots
// and records are matched by item number, which works because FetchBlock advances both together
// for each row it counts.
void TGDSRecordSet::ConvertFetchedBlock(PBlockHeader block, int32_t rows) {
  TBlockManager& manager = BlockManager();
  auto* fetchBuffer = static_cast<uint8_t*>(fetch_buffer_);
  const bool trimFixed = TrimFixedChar();
  wide_scratch_.clear();
  for (int32_t item = 0; item < rows; ++item) {
    uint8_t* record = ItemHeader::Data(manager.BlockItem(block, item));
    uint8_t* rowSlots = fetchBuffer != nullptr ? fetchBuffer + static_cast<intptr_t>(item) * fetch_buffer_size_ : nullptr;
    for (const TConvertedField& converted : converted_) {
      const TBoundField& b = *converted.Bound;
      TIBCFieldDesc& f = *b.Field;
      if (Load<int16_t>(record + b.IndicatorOffset) == -1) continue;  // a null value brings no data
      if (converted.Kind == cvVaryingToHeap && rowSlots != nullptr) {
        // The general steps of a dtExtString that arrives with its length word in its slot.
        const uint8_t* src = rowSlots + b.SlotOffset;
        int32_t n = Load<uint16_t>(src);
        // The heap copy takes n as its length, so the slot text needs no terminator. The record
        // then holds the reference at DataOffset and the length at Offset.
        Store<void*>(record + f.DataOffset, StringHeap().AllocStr(reinterpret_cast<const char*>(src + 2), n));
        Store<uint16_t>(record + f.Offset, static_cast<uint16_t>(n));
        continue;
      }
      if (converted.Kind == cvTimeStamp) {
        uint8_t* dst = record + f.DataOffset;
        TDateTime value;
        // Decodes into a local because the source and the result share the same 8 bytes of the
        // record.
        ISCTimeStampToDateTime(Load<ISC_TIMESTAMP>(dst), value);
        Store<double>(dst, value);
        continue;
      }
      uint8_t* src = b.SlotOffset >= 0 ? rowSlots + b.SlotOffset : nullptr;
      if (IsTextMemo(f)) ConvertFetchedTextMemo(b, record + f.DataOffset, src, trimFixed);
      else ConvertFetchedValue(b, record, src, trimFixed);
    }
  }
  // The scratch grows to the widest field and is reused across the rows; it is given up here so
  // one wide column does not hold memory between blocks.
  wide_scratch_.clear();
  wide_scratch_.shrink_to_fit();
}

void TGDSRecordSet::ConvertFetchedValue(const TBoundField& b, uint8_t* record, uint8_t* src, bool trimFixed) {
  const TIBCFieldDesc& f = *b.Field;
  uint8_t* dst = record + f.DataOffset;
  switch (f.DataType()) {
    case dtString: case dtBytes: case dtVarBytes: case dtExtVarBytes:
      ConvertFetchedBytes(b, record, src, trimFixed);
      break;
    case dtExtString: case dtWideString: case dtExtWideString:
      ConvertFetchedText(b, record, src, trimFixed);
      break;
    case dtFMTBCD:
      ConvertFetchedDecimal(b, dst);
      break;
    case dtDate: case dtTime: case dtDateTime:
      ConvertFetchedMoment(b.SqlType, dst);
      break;
    case dtBlob: case dtMemo: case dtWideMemo: {
      auto* blob = dynamic_cast<TIBCBlob*>(GetObjectFromBuf(dst));
      if (blob != nullptr && src != nullptr) blob->SetID(Load<ISC_QUAD>(src));
      break;
    }
    case dtTimeTZEx: case dtTimeStampTZEx: case dtTimeTZ: case dtTimeStampTZ:
      // Null values were skipped above by their indicator (all-zero bytes are a value).
      ReadTimeZoneValue(GetObjectFromBuf(dst), f.DataType(), src);
      break;
    default:
      // Arrays take their ids after the pass (ReadFetchedObjects).
      break;
  }
}

// Returns the length in bytes and, for a varying value in a slot, moves src past the length word.
// With a word of 5 it returns 5 and leaves src on the first text byte, so callers must use src
// only after this call.
int32_t TGDSRecordSet::FetchedValueLength(const TBoundField& b, const uint8_t* record, uint8_t*& src) {
  // len comes from a 16-bit field (the entry's length or the value's length word), so
  // the record's 16-bit length words take it, and what is made of it, whole.
  const TIBCFieldDesc& f = *b.Field;
  if (!f.HasValueLen()) return 0;
  const Word s = f.SubDataType();
  // Fixed values bring no length word: the declared byte length is returned, pad included, and src
  // stays in place.
  if (f.Fixed || s == dtFixedChar || s == dtFixedWideChar) return b.Var->SqlLen();
  if (src == nullptr) return Load<uint16_t>(record + f.Offset);
  const int32_t len = Load<uint16_t>(src);
  src += 2;
  return len;
}

void TGDSRecordSet::ConvertFetchedBytes(const TBoundField& b, uint8_t* record, uint8_t* src, bool trimFixed) {
  const TIBCFieldDesc& f = *b.Field;
  uint8_t* dst = record + f.DataOffset;
  // Has to precede the store at the end of the method: for a varying value in the record, the
  // length is read from the same word that is rewritten there.
  int32_t len = FetchedValueLength(b, record, src);
  if (f.DataType() == dtExtVarBytes) {
    void* copy = StringHeap().NewBuf(len);
    if (len > 0) std::memcpy(copy, src, static_cast<size_t>(len));
    Store<void*>(dst, copy);
  } else {
    // In the record: a text's terminator and pad trimmed, bytes as they came.
    if (len > f.Length) len = f.Length;
    if (f.DataType() == dtString) {
      // A fixed value of five bytes holding "ab" and three blanks gets length 2 when trimming is
      // on. The terminator goes to dst[len], so an untrimmed value of full length needs one byte
      // beyond f.Length.
      if (trimFixed && f.Fixed) len = TrimRight(dst, len, ' ', ' ');
      dst[len] = 0;
    }
  }
  Store<uint16_t>(record + f.Offset, static_cast<uint16_t>(len));
}

void TGDSRecordSet::ConvertFetchedText(const TBoundField& b, uint8_t* record, uint8_t* src, bool trimFixed) {
  const TIBCFieldDesc& f = *b.Field;
  uint8_t* dst = record + f.DataOffset;
  int32_t len = FetchedValueLength(b, record, src);
  switch (f.DataType()) {
    case dtExtString: {
      // Only the pad is trimmed: a zero byte at the end is part of the value.
      const int32_t n = f.Fixed && trimFixed ? TrimRight(src, len, ' ', ' ') : len;
      void* copy = StringHeap().AllocStr(reinterpret_cast<const char*>(src), n);
      Store<void*>(dst, copy);
      Store<uint16_t>(record + f.Offset, static_cast<uint16_t>(n));
      break;
    }
    case dtWideString: {
      // Trimming before the conversion cannot split a character, as the blank byte does not occur
      // inside a multi-byte UTF-8 sequence.
      if (trimFixed && f.Fixed) len = TrimRight(src, len, ' ', ' ');
      const int32_t written = Utf8ToWs(src, len, dst, (f.Length + 1) * 2, true);
      // The written count is in bytes and includes the 2-byte terminator: "abc" gives 8, stored as
      // (8 - 2) / 2 = 3 characters.
      Store<uint16_t>(record + f.Offset, static_cast<uint16_t>(written >= 2 ? (written - 2) / 2 : 0));
      break;
    }
    default: {
      if (trimFixed && f.Fixed) len = TrimRight(src, len, ' ', ' ');
      const size_t capacity = static_cast<size_t>(f.Length) * 2 + 2;
      if (wide_scratch_.size() < capacity) wide_scratch_.resize(capacity);
      int32_t bytes = Utf8ToWs(src, len, wide_scratch_.data(), static_cast<int32_t>(f.Length) * 2, false);
      if (f.Fixed) {
        // Fixed text is brought to exactly f.Length characters unless trimming is on. The server
        // pads by bytes, so the decoded text can be longer or shorter: for Length 5, a decoded
        // "ab" has 4 bytes and three blanks bring it to 10.
        if (bytes > f.Length * 2) bytes = f.Length * 2;
        if (!trimFixed)
          for (; bytes < f.Length * 2; bytes += 2) Store<uint16_t>(wide_scratch_.data() + bytes, 0x0020);
      }
      const int32_t chars = bytes / 2;
      void* copy = StringHeap().AllocWideStr(reinterpret_cast<const char16_t*>(wide_scratch_.data()), chars);
      Store<void*>(dst, copy);
      Store<uint16_t>(record + f.Offset, static_cast<uint16_t>(chars));
      break;
    }
  }
}

// Puts text that came in the slot into the blob object as a piece, so the memo needs no separate
// blob read.
void TGDSRecordSet::ConvertFetchedTextMemo(const TBoundField& b, uint8_t* dst, const uint8_t* src, bool trimFixed) {
  const TIBCFieldDesc& f = *b.Field;
  auto* blob = dynamic_cast<TBlob*>(GetObjectFromBuf(dst));
  if (blob == nullptr || src == nullptr) return;
  int32_t len;
  const uint8_t* text;
  if (f.Fixed) {
    len = b.Var->SqlLen();
    text = src;
    // Only the blank pad goes: a zero byte at the end is part of the value.
    if (trimFixed) len = TrimRight(text, len, ' ', ' ');
  } else {
    len = Load<uint16_t>(src);
    text = src + 2;
  }
  // An empty or fully trimmed value appends no piece and leaves IsNull as it was.
  if (len < 1) return;
  TCRBlobData* data = blob->GetBlobData();
  PPieceHeader piece = nullptr;
  if (f.DataType() == dtMemo) {
    TCRBlobData::AllocPiece(piece, len);
    std::memcpy(PieceHeader::Data(piece), text, static_cast<size_t>(len));
    PieceHeader::SetUsed(piece, static_cast<uint32_t>(len));
    data->AppendPiece(piece);
  } else {
    // Two bytes per source byte are enough, since a UTF-8 sequence yields no more UTF-16 units
    // than it has bytes: a 4-byte sequence makes 2 units, 4 of the 8 bytes reserved. ShrinkPieces
    // then deals with the surplus.
    TCRBlobData::AllocPiece(piece, static_cast<int64_t>(len) * 2);
    data->AppendPiece(piece);
    const int32_t written = Utf8ToWs(text, len, PieceHeader::Data(piece), len * 2, false);
    PieceHeader::SetUsed(piece, static_cast<uint32_t>(written));
    data->ShrinkPieces();
  }
  data->IsNull = false;
}

// Replaces the raw number in the cell with a TBcd. The result is built in a local first, because
// the cell is both source and target and must be TBcd::Size bytes wide.
void TGDSRecordSet::ConvertFetchedDecimal(const TBoundField& b, uint8_t* dst) {
  const TIBCFieldDesc& f = *b.Field;
  const TSQLVARAccessor& var = *b.Var;
  TBcd bcd;
  // These types do not fit the integer path below, as a 64-bit integer covers just 18 full decimal
  // digits. They go through the client's text conversion, and an exception is raised if that
  // interface is absent.
  if (f.DBType == ibcInt128 || f.DBType == ibcDecFloat16 || f.DBType == ibcDecFloat34 ||
      ((f.DBType == ibcDecimal || f.DBType == ibcNumeric) && f.DBLength >= 19)) {
    TOOApi* api = GetGDS()->OOApi.get();
    if (api == nullptr) RaiseNotSupported();
    AnsiString text = f.DBType == ibcInt128 || f.DBType == ibcDecimal || f.DBType == ibcNumeric
                          ? api->Int128ToStr(dst, var.SqlScale())
                          : api->DecFloatToStr(dst, var.SqlType());
    const char sep = DefaultFormatSettings().DecimalSeparator;
    // The text is switched to the configured decimal separator before TryStrToBcd parses it.
    if (sep != '.')
      for (char& c : text)
        if (c == '.') c = sep;
    if (!TryStrToBcd(text, bcd)) throw EConvertError("Invalid BCD value: " + text);
  } else {
    int64_t raw;
    if (b.SqlType == SQL_LONG)
      raw = Load<int32_t>(dst);
    else if (b.SqlType == SQL_SHORT)
      raw = Load<int16_t>(dst);
    else
      raw = Load<int64_t>(dst);
    // The descriptor's scale is zero or negative, so its sign is turned: raw 12345 with scale -2
    // is passed with 2 and stands for 123.45.
    ScaledIntToBcd(bcd, raw, -var.SqlScale());
  }
  std::memcpy(dst, &bcd, TBcd::Size);
}

// Decodes by the SQL type that arrived, not the field's type. An SQL type not listed returns
// before the store and leaves the cell unchanged.
void TGDSRecordSet::ConvertFetchedMoment(int16_t sqlType, uint8_t* dst) {
  TDateTime value;
  switch (sqlType) {
    case SQL_TIMESTAMP:
      ISCTimeStampToDateTime(Load<ISC_TIMESTAMP>(dst), value);
      break;
    case SQL_TYPE_TIME:
      ISCTimeToDateTime(Load<ISC_TIME>(dst), value);
      break;
    case SQL_TYPE_DATE:
      ISCDateToDateTime(Load<ISC_DATE>(dst), value);
      break;
    case SQL_TIMESTAMP_TZ_EX:
    case SQL_TIMESTAMP_TZ:
    case SQL_TIME_TZ_EX:
    case SQL_TIME_TZ:
      // The process's local time; 0 from a client without time-zone utilities
      // rather than the raw structure read as a date-time.
      value = DecodeTimeZoneDateTime(GetGDS(), sqlType, dst);
      break;
    default:
      return;
  }
  Store<double>(dst, value);
}

// Runs after conversion and completes arrays and true blobs. The properties are read once for the
// block, and the first is copied out before the shared variant is reused for the second.
void TGDSRecordSet::ReadFetchedObjects(PBlockHeader block, int32_t rows) {
  TBlockManager& manager = BlockManager();
  Variant cache;
  gds_command_->GetProp(prCacheBlobs, cache);
  const bool cacheBlobs = cache.AsBoolean();
  gds_command_->GetProp(prCacheArrays, cache);
  const bool readArrays = cache.AsBoolean() && !defer_array_read_;
  auto* fetchBuffer = static_cast<uint8_t*>(fetch_buffer_);
  for (int32_t item = 0; item < rows; ++item) {
    uint8_t* record = ItemHeader::Data(manager.BlockItem(block, item));
    for (TBoundField& b : bound_) {
      TIBCFieldDesc& f = *b.Field;
      const Word t = f.DataType();
      if (t == dtArray) {
        // The row's array id sits in the field's fetch-buffer slot; a null value clears the array.
        auto* array = dynamic_cast<TCustomIBCArray*>(GetObjectFromBuf(record + f.DataOffset));
        if (array == nullptr || fetchBuffer == nullptr || b.SlotOffset < 0) continue;
        const uint8_t* slot = fetchBuffer + static_cast<intptr_t>(item) * fetch_buffer_size_ + b.SlotOffset;
        const ISC_QUAD id = Load<ISC_QUAD>(slot);
        // Unlike blobs, null arrays are passed on instead of skipped. The id is handed over even
        // when readArrays is false.
        ReadFieldArray(*array, &id, Load<int16_t>(record + b.IndicatorOffset) == -1, readArrays);
        continue;
      }
      if (t < dtBlob || t > dtWideMemo || IsTextMemo(f)) continue;
      if (Load<int16_t>(record + b.IndicatorOffset) == -1) continue;
      auto* blob = dynamic_cast<TIBCBlob*>(GetObjectFromBuf(record + f.DataOffset));
      if (blob == nullptr) continue;
      // Marks the content as still to be read. It is loaded at once only if blob caching is on and
      // reading is not deferred.
      blob->SetNeedRead(true);
      if (!defer_blob_read_ && cacheBlobs) blob->ReadBlob();
    }
  }
}

}  // namespace kestro
