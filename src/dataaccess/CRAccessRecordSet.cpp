// The abstract record set: field descriptor, smart-fetch state, construction, the
// command's life cycle, the record layout with its trailer, record hooks and properties.
#include "dataaccess/CRAccessRecordSet.h"

#include <cstring>
#include <limits>
#include <string>

#include "core/CLRClasses.h"
#include "core/CRMemoryUtils.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "CRAccess";
constexpr const char* SFetchRowsRange = "FetchRows must be between 1 and 65535";

// Sizes are summed in 64 bits and narrowed here, so a sum beyond 2147483647 raises an assertion
// instead of wrapping to a negative offset.
int32_t CheckedRecordSize(int64_t size) {
  if (size > std::numeric_limits<int32_t>::max()) RaiseAssertion(UnitName, __LINE__, "Record size too large");
  return static_cast<int32_t>(size);
}

}  // namespace

// ---- TCRFieldDesc -----------------------------------------------------------------------------

TCRFieldDesc::TCRFieldDesc(const TDataMeta* recordSetClass) : TFieldDesc(recordSetClass) {}

Word TCRFieldDesc::GetLength() const {
  // MappedLength is a 16-bit length (the mapping checks a rule's) or -1 before mapping.
  return Converter != nullptr ? static_cast<Word>(MappedLength) : Length;
}

Word TCRFieldDesc::GetDataType() const { return Converter != nullptr ? Converter->DestDataType : DataType(); }

// The base part is copied before the type of the source is checked. A source that is not a
// TCRFieldDesc therefore raises the assertion with the base members already taken over.
void TCRFieldDesc::Assign(const TFieldDesc& source) {
  TFieldDesc::Assign(source);
  const auto* src = dynamic_cast<const TCRFieldDesc*>(&source);
  KESTRO_ASSERT(src != nullptr, UnitName);
  DBType = src->DBType;
  DBLength = src->DBLength;
  DBScale = src->DBScale;
  MapRule = src->MapRule;
  MappedScale = src->MappedScale;
  MappedHasValueLen = src->MappedHasValueLen;
  Converter = src->Converter;
  // Takes the effective length, not the source's MappedLength. A source without a converter, with
  // Length 20 and MappedLength still -1, gives 20 here.
  MappedLength = src->GetLength();
}

// A field without a TableInfo, such as an expression, counts as belonging to another table.
// Switching on makes those foreign fields read-only and leaves the updating table's own fields as
// they are. Switching off clears ReadOnly on each data field and also drops Required on the
// foreign ones, as an insert into the updating table does not supply them.
void TCRFieldDesc::ApplyUpdatingTable(bool value, const TCRTableInfo* updatingTable) {
  if (FieldDescKind != fdkData) return;
  const bool otherTable = TableInfo == nullptr || TableInfo != updatingTable;
  if (value) {
    if (otherTable) ReadOnly = true;
  } else {
    ReadOnly = false;
    if (otherTable) Required = false;
  }
}

// The two modes have separate caches because the same name can come out differently: quoted on
// demand or quoted regardless. An empty cache means not computed yet. Once filled, it is returned
// without looking at sqlInfo or ActualName again.
void TCRFieldDesc::GetQuotedActualName(AnsiString& name, const TSQLInfo& sqlInfo, bool always) {
  AnsiString& cache = always ? AlwaysQuotedName : QuotedName;
  if (cache.empty()) {
    if (always || sqlInfo.QuotesNeeded(ActualName))
      cache = sqlInfo.Quote(ActualName);
    else
      cache = ActualName;
  }
  name = cache;
}

// ---- TSmartFetchInfo --------------------------------------------------------------------------

TSmartFetchInfo::TSmartFetchInfo(TSmartFetchSource& source)
    : SQLGenerator(source.CreateSmartFetchSQLGenerator()), ParamsInfo(std::make_unique<TDAParamsInfo>()) {}

TSmartFetchInfo::~TSmartFetchInfo() = default;

// ---- class record ------------------------------------------------------------------------------

std::unique_ptr<TCRRecordSet> TCRRecordSetClass::Create() const {
  // CreateInstance hands over a plain object without an owner, so a failed cast has to delete it
  // before raising.
  TObject* object = CreateInstance();
  auto* recordSet = dynamic_cast<TCRRecordSet*>(object);
  if (recordSet == nullptr) {
    delete object;
    RaiseAssertion(UnitName, __LINE__, "Record set class cannot be created");
  }
  // Ownership is taken before AfterConstruction, so an exception there frees the record set. The
  // call comes after the constructor has finished because it uses virtual methods such as
  // CreateCommand, which must reach the derived class.
  std::unique_ptr<TCRRecordSet> result(recordSet);
  result->AfterConstruction();
  return result;
}

TFieldDescClass TCRRecordSetClass::GetFieldDescClass() const { return TCRFieldDesc::StaticClass(); }

// The tests rely on the numeric order of the dt constants: a type numbered inside one of the two
// ranges counts as variable-length without being named here.
bool TCRRecordSetClass::IsVarLengthDataType(Word dataType) const {
  return (dataType >= dtString && dataType <= dtExtWideString) || dataType == dtVarBytes ||
         (dataType >= dtExtVarBytes && dataType <= dtWideMemo);
}

// ---- construction ------------------------------------------------------------------------------

TCRRecordSet::TCRRecordSet() : smart_fetch_fields_(std::make_unique<TFieldDescs>()) {}

// Closing comes first, while the command still exists. Virtual calls made from here no longer
// reach overrides of derived classes, so a class with closing steps of its own has to run them in
// its own destructor.
TCRRecordSet::~TCRRecordSet() {
  try {
    Close();
  } catch (...) {
    // A destructor may not throw; the cursor goes with its statement.
  }
  FreeFetchBuffer();
  delete command_;
  // Cleared before SetCommand, so that it finds no pointer to the command just deleted.
  command_ = nullptr;
  SetCommand(nullptr);
  // A clone borrows the table list of its source (see AttachToSource) and just forgets the
  // pointer; freeing it would leave the source with a dangling one.
  if (!IsClone()) FreeTablesInfo();
  tables_info_ = nullptr;
}

// The command must exist first, since its class decides both the map rules class and the item
// class of the table list. A command class without a rules class leaves map_rules_ null, and
// CRMapRules then returns null.
void TCRRecordSet::AfterConstruction() {
  if (command_ == nullptr) CreateCommand();
  KESTRO_ASSERT(command_ != nullptr, UnitName);
  const TClass* rulesClass = command_->CommandClass()->GetMapRulesClass();
  map_rules_.reset(rulesClass != nullptr ? rulesClass->CreateInstance() : nullptr);
  if (tables_info_ == nullptr) {
    CreateTablesInfo();
  } else if (tables_info_->Count() == 0) {
    // The list may have been created before there was a command and then has the general
    // TCRTableInfo as its item class. The class is replaced while the list is still empty; a list
    // with entries keeps the class they were made with.
    tables_info_->SetItemClass(command_->CommandClass()->GetTableInfoClass());
  }
}

// Walks up the ancestors to the nearest class record of the right type, so a derived class without
// a TCRRecordSetClass record of its own uses its parent's.
const TCRRecordSetClass* TCRRecordSet::RecordSetClass() const {
  for (const TClass* c = ClassType(); c != nullptr; c = c->ClassParent()) {
    if (auto* meta = dynamic_cast<const TCRRecordSetClass*>(c)) return meta;
  }
  return TCRRecordSet::StaticClass();
}

void TCRRecordSet::CreateCommand() { RaiseAbstractError(); }

void TCRRecordSet::CreateTablesInfo() {
  const TClass* itemClass =
      command_ != nullptr ? command_->CommandClass()->GetTableInfoClass() : TCRTableInfo::StaticClass();
  tables_info_ = new TCRTablesInfo(itemClass);
}

void TCRRecordSet::FreeTablesInfo() {
  delete tables_info_;
  tables_info_ = nullptr;
}

void TCRRecordSet::CreateComponents() {
  TMemData::CreateComponents();
  CreateTablesInfo();
}

// Mirrors CreateComponents in reverse order. FreeTablesInfo leaves the pointer null, so the
// destructor can call it again without a double delete.
void TCRRecordSet::FreeComponents() {
  if (!IsClone()) FreeTablesInfo();
  TMemData::FreeComponents();
}

void TCRRecordSet::AttachToSource(TData* source) {
  TMemData::AttachToSource(source);
  if (auto* src = dynamic_cast<TCRRecordSet*>(source); src != nullptr && IsClone()) {
    // The clone shares the source's list instead of copying it. This is why each place here that
    // frees or clears the list tests IsClone first.
    tables_info_ = src->tables_info_;
    updating_table_index_ = src->updating_table_index_;
  }
}

TCRMapRules* TCRRecordSet::CRMapRules() const { return dynamic_cast<TCRMapRules*>(map_rules_.get()); }

// ---- command pass-through ---------------------------------------------------------------------

void* TCRRecordSet::GetCommandOwner() const { return command_ != nullptr ? command_->GetComponent() : nullptr; }

void TCRRecordSet::SetConnection(TCRConnection* value) {
  KESTRO_ASSERT(command_ != nullptr, UnitName);
  command_->SetConnection(value);
}

void TCRRecordSet::SetTransaction(TCRTransaction* value) {
  KESTRO_ASSERT(command_ != nullptr, UnitName);
  command_->SetTransaction(value);
}

void TCRRecordSet::SetSQL(std::string_view value) {
  KESTRO_ASSERT(command_ != nullptr, UnitName);
  command_->SetSQL(value);
}

const AnsiString& TCRRecordSet::SQL() const {
  // A static empty string lets the method return a reference that stays valid when there is no
  // command.
  static const AnsiString empty;
  return command_ != nullptr ? command_->SQL() : empty;
}

void TCRRecordSet::SetTrimFixedChar(bool value) {
  TMemData::SetTrimFixedChar(value);
  if (command_ != nullptr) command_->SetTrimFixedChar(value);
}

bool TCRRecordSet::NeedConvertEOL() const {
  TCRConnection* connection = GetConnection();
  return connection != nullptr && connection->ConvertEOL();
}

uint8_t TCRRecordSet::DefaultSortType() const {
  TCRConnection* connection = GetConnection();
  return connection != nullptr ? connection->BlockFlag34() : 0;
}

// ---- life cycle -------------------------------------------------------------------------------

bool TCRRecordSet::CommandReturnsRows() { return GetCommandType() == ctCursor; }

bool TCRRecordSet::IsCursorCommand() { return GetCommandType() == ctCursor; }

// An inactive cursor counts as finished as well, since it has no rows left to deliver.
bool TCRRecordSet::IsFetchFinished() const {
  KESTRO_ASSERT(command_ != nullptr, UnitName);
  const TCursorState state = command_->GetCursorState();
  return state == csInactive || state == csFetched;
}

void TCRRecordSet::InternalPrepare() { command_->Prepare(); }

void TCRRecordSet::InternalUnprepare() { command_->Unprepare(); }

// On an exception the record set falls back to unprepared and the command is released. When it is
// already prepared, the base step is skipped, but the field layout is set up again. For a
// statement that returns no rows this method itself does not set prepared_.
void TCRRecordSet::Prepare() {
  ScopeFail onFailure([&] {
    prepared_ = false;
    InternalUnprepare();
  });
  if (!prepared_) TMemData::Prepare();
  if (CommandReturnsRows()) {
    InitFieldsLayout();
    prepared_ = true;
  }
}

void TCRRecordSet::Unprepare() {
  // Runs after the base's Unprepare, also when that throws, so the table entries remain available
  // during it. A clone leaves the shared list alone.
  ScopeExit atExit([&] { if (tables_info_ != nullptr && !IsClone()) tables_info_->Clear(); });
  TMemData::Unprepare();
}

// Unlike Unprepare, this bypasses the base and keeps the entries of tables_info_.
void TCRRecordSet::UnprepareKeepState() {
  InternalUnprepare();
  prepared_ = false;
}

void TCRRecordSet::InternalOpen(bool keepFields) {
  if (smart_fetch_state_ != sfNone) {
    InternalOpenSmartFetch();
    return;
  }
  // The flags of the previous run are reset before executing, because ExecCommand also fetches and
  // would otherwise start with an old end or cancel mark.
  fetch_canceled_ = false;
  fetch_ended_ = false;
  eof_ = false;
  // A failed open returns to the state before it. A record set that was prepared beforehand stays
  // prepared and its cursor goes back to csPrepared; otherwise the command is unprepared and a
  // cursor still at csExecuted or beyond becomes csInactive.
  ScopeFail onFailure([&] {
    if (!prepared_) InternalUnprepare();
    if (command_->GetCursorState() >= csExecuted) command_->SetCursorState(prepared_ ? csPrepared : csInactive);
  });
  ExecCommand(keepFields);
}

// Chooses between batch and single execution. Any iters other than 1 or offset other than 0 means
// batch. With 1 and 0 the first parameter decides: an array of 10 values there also leads to
// ExecuteBatch, which gets 1 and 0 unchanged. Later parameters are not examined.
void TCRRecordSet::InternalExecute(int32_t iters, int32_t offset) {
  bool batch = iters != 1 || offset != 0;
  if (!batch && command_->Params().Count() > 0) {
    TParamDesc* first = command_->Params().Items(0);
    batch = first != nullptr && first->GetArraySize() > 1;
  }
  if (batch) {
    command_->ExecuteBatch(iters, offset);
  } else {
    // Writes the single-run values into the command, so that counts left from an earlier batch do
    // not apply to Execute.
    command_->SetProp(prBatchIters, Variant(1));
    command_->SetProp(prBatchOffset, Variant(0));
    command_->Execute();
  }
  fetch_canceled_ = false;
}

void TCRRecordSet::ExecCommand(bool keepFields) {
  InternalExecute(command_->BatchIters(), command_->BatchOffset());
  // The field descriptions have to match the statement before the first rows are fetched. They are
  // checked unless the caller keeps them and AlwaysCheckFieldDescs does not insist. A prepared
  // record set already has them and checks again just when FieldDescsNeedCheck says so.
  if (!keepFields || AlwaysCheckFieldDescs()) {
    if (!prepared_ || FieldDescsNeedCheck()) CheckFieldDescs();
  }
  {
    // The hook hears of a failed fetch with False. The guard ends with this block, so an exception
    // thrown by the True call below does not trigger a second call. A failure in execution or in
    // the field check happens earlier and does not reach the hook.
    ScopeFail onFailure([&] { if (AfterExecuteHook) AfterExecuteHook(false); });
    // Smart fetch reads all rows at once, whatever the fetch-all option says.
    if (fetch_all_ || smart_fetch_state_ != sfNone)
      FetchAll();
    else
      Fetch(false);
  }
  if (AfterExecuteHook) AfterExecuteHook(true);
}

void TCRRecordSet::InternalClose() {
  if (smart_fetch_state_ != sfNone && !saved_sql_.empty()) InternalCloseSmartFetch();
  fetch_ended_ = false;
  updating_info_ready_ = false;
  FreeFetchBuffer();
}

void TCRRecordSet::FreeData() {
  FreeSmartFetchData();
  TMemData::FreeData();
}

bool TCRRecordSet::IsFullReopen() const { return smart_fetch_state_ != sfNone; }

// Runs the statement again without preparing it anew: the cursor is wound back to csPrepared, the
// rows are dropped, and InternalOpen(true) keeps the field descriptions. A clone does nothing, and
// smart fetch takes the base's full close and open.
void TCRRecordSet::Reopen() {
  if (IsClone()) return;
  if (smart_fetch_state_ != sfNone) {
    TMemData::Reopen();
    return;
  }
  if (command_->GetCursorState() > csPrepared) command_->SetCursorState(csPrepared);
  FreeData();
  InitData();
  // Called between the two result sets: the old rows are gone and the statement has not been
  // executed yet.
  if (ReopenHook) ReopenHook();
  InternalOpen(true);
  if (IsFiltered()) FilterUpdated();
}

void TCRRecordSet::FreeFetchBuffer() {
  if (fetch_buffer_ != nullptr) Marshal::FreeHGlobal(fetch_buffer_);
  fetch_buffer_ = nullptr;
  fetch_buffer_size_ = 0;
}

// ---- record layout ----------------------------------------------------------------------------

void TCRRecordSet::CalcRecordSize() {
  // Lays out the record as field data, null indicators, changed bits, encrypted bits, and for
  // smart fetch a status byte, a 4-byte reference index and an 8-byte item pointer. Example: 20
  // data bytes, 3 indicator bytes, 10 tracked fields, 3 encrypted fields and smart fetch put the
  // changed bits at 23, encrypted bits at 25, status at 26, index at 27 and pointer at 31. The end
  // at 39 is padded to 40.
  int64_t size = 0;
  int32_t encrypted = 0;
  const int count = Fields().Count();
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = Fields().Items(i);
    if (f == nullptr) continue;
    if (auto* crField = dynamic_cast<TCRFieldDesc*>(f); crField != nullptr && crField->EncryptedBit != -1) ++encrypted;
    // Child fields and calculated fields take no space in the data part. Their encrypted bit has
    // already been counted above.
    if (f->HasParent() || f->FieldDescKind == fdkCalculated) continue;
    PlaceField(*f, 0, size);
  }
  data_size_ = CheckedRecordSize(size);
  int64_t total = size + GetIndicatorSize();
  changed_bits_offset_ = CheckedRecordSize(total);
  // One bit for each field of the list, including those without data space, because GetChanged and
  // SetChanged find the bit by FieldNo.
  if (track_changed_fields_) total += (count + 7) / 8;
  encrypted_bits_offset_ = CheckedRecordSize(total);
  if (encrypted > 0) total += (encrypted - 1) / 8 + 1;
  const bool smart = smart_fetch_state_ != sfNone;
  fetch_status_offset_ = CheckedRecordSize(total);
  if (smart) total += 1;
  // The index and the pointer follow the status byte without alignment, so they are accessed
  // through Load and Store and not through a typed pointer.
  ref_index_offset_ = CheckedRecordSize(total);
  if (smart) total += 4;
  item_ptr_offset_ = CheckedRecordSize(total);
  if (smart) total += 8;
  if ((total & 1) != 0) ++total;
  record_size_ = CheckedRecordSize(total);
}

void TCRRecordSet::ClearFields() {
  fields_need_check_ = false;
  // The key and data fields handed out before point into the field list that goes now.
  ClearKeyFieldsCache();
  for (int i = 0; i < 2; ++i) {
    cached_data_fields_[i].clear();
    data_fields_cached_[i] = false;
  }
  key_field_desc_ = nullptr;
  key_field_by_name_ = nullptr;
  TMemData::ClearFields();
}

void TCRRecordSet::InitFields() {
  TMemData::InitFields();
  InitFieldsMapping();
  InitFieldsEncryption();
}

// ---- record hooks ----------------------------------------------------------------------------

uint8_t* TCRRecordSet::BitmapByte(void* recBuf, int32_t offset, int32_t index) {
  return static_cast<uint8_t*>(recBuf) + offset + index;
}

// Tries a prepared shortcut first and otherwise takes the general path through ReadField. Null
// values, calls without a destination, smart fetch by key and fields without a shortcut go the
// general way.
void TCRRecordSet::GetField(TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert,
                            bool& isBlank) {
  // Outside sfDataByKey GetNull's CheckFetched has nothing to do and IndicatorTestOf holds.
  if (dest != nullptr && smart_fetch_state_ != sfDataByKey) [[likely]] {
    // The shortcuts hold offsets of one particular layout. A changed generation number means these
    // may be out of date, so they are rebuilt on the first read after the change.
    if (read_shortcuts_generation_ != LayoutGeneration()) [[unlikely]]
      BuildReadShortcuts();
    // FieldNo 0 wraps to a value beyond every list.
    const size_t k = static_cast<size_t>(field->FieldNo) - 1;
    if (k < read_shortcuts_.size()) {
      const TReadShortcut& s = read_shortcuts_[k];
      const auto* rec = static_cast<const uint8_t*>(recBuf);
      // The pointer comparison rejects a slot left without a shortcut and a descriptor from
      // another list that happens to have the same number.
      if (s.Field == field && !s.Null.IsNull(rec)) {
        if (s.Kind == rkCopy) {
          const uint8_t* source = rec + s.DataOffset;
          // The fixed sizes 4 and 8 let the compiler replace the memcpy call by a single move;
          // memcpy also copes with unaligned data.
          switch (s.Size) {
            case 4: std::memcpy(dest, source, 4); break;
            case 8: std::memcpy(dest, source, 8); break;
            default:
              if (s.Size > 0) std::memcpy(dest, source, static_cast<size_t>(s.Size));
              break;
          }
          // Without a converter FinishFieldValue has nothing to do for these types.
          len = s.LenOffset >= 0 ? Load<Word>(rec + s.LenOffset) : 0;
          isBlank = false;
          return;
        }
        ReadText8(s, field, recBuf, dest, len, needConvert, isBlank);
        return;
      }
    }
  }
  ReadFieldOutOfLine(field, recBuf, dest, len, needConvert, isBlank);
}

void TCRRecordSet::ReadText8(const TReadShortcut& s, TFieldDesc* field, void* recBuf, void* dest, Word& len,
                             bool needConvert, bool& isBlank) {
  // Line-end conversion can change the length of the text, which a straight copy cannot handle, so
  // this case goes through ReadField.
  if (NeedConvertEOL()) {
    ReadField(*this, field, recBuf, dest, len, needConvert, isBlank);
    return;
  }
  const auto* rec = static_cast<const uint8_t*>(recBuf);
  const uint8_t* source = rec + s.DataOffset;
  Word n = Load<Word>(rec + s.LenOffset);
  // For rkExtText8 the record holds a pointer to the text; for rkText8 the characters are in the
  // record itself.
  CopyText8(s.Kind == rkExtText8 ? Load<const char*>(source) : reinterpret_cast<const char*>(source), n, dest);
  // Without a converter the delivered type is the stored one: FinishFieldValue only trims.
  if (n != 0 && (s.Fixed ? trim_fixed_char_ : trim_var_char_))
    n = static_cast<Word>(TrimRightBlanks(static_cast<char*>(dest), n));
  len = n;
  isBlank = false;
}

void TCRRecordSet::ReadFieldOutOfLine(TFieldDesc* field, void* recBuf, void* dest, Word& len, bool needConvert,
                                      bool& isBlank) {
  ReadField(*this, field, recBuf, dest, len, needConvert, isBlank);
}

// Builds one entry per field that can be read without conversion. The others keep a default entry,
// which GetField does not match, and so stay on the general path.
void TCRRecordSet::BuildReadShortcuts() {
  const int count = Fields().Count();
  read_shortcuts_.assign(static_cast<size_t>(count), TReadShortcut{});
  for (int i = 0; i < count; ++i) {
    TFieldDesc* f = Fields().Items(i);
    // GetField looks up entry FieldNo - 1, so a field takes part just when its number agrees with
    // its place in the list: the field at index 4 must have number 5.
    if (f == nullptr || f->HasParent() || f->FieldNo != i + 1) continue;
    // A converter changes the type GetField delivers (and needConvert reads through it).
    if (auto* crField = dynamic_cast<TCRFieldDesc*>(f); crField != nullptr && crField->Converter != nullptr) continue;
    const Word dataType = f->DataType();
    TReadShortcut s;
    if (IsPlainCopyType(dataType))
      s.Kind = rkCopy;
    else if (dataType == dtString)
      s.Kind = rkText8;
    else if (dataType == dtExtString)
      s.Kind = rkExtText8;
    else
      continue;
    // Text needs a stored length, since ReadText8 takes the number of characters from the record.
    if (s.Kind != rkCopy && !f->HasValueLen()) continue;
    s.Null = IndicatorTestOf(*f);
    // A negative offset means that nullness cannot be read directly from the record, so GetNull
    // has to decide.
    if (s.Null.Offset < 0) continue;
    s.Field = f;
    s.DataOffset = f->DataOffset;
    s.LenOffset = f->HasValueLen() ? f->Offset : -1;
    s.Size = f->Size;
    s.Fixed = f->Fixed;
    read_shortcuts_[static_cast<size_t>(i)] = s;
  }
  // Set last: if building throws, the generation still differs and the next read starts over.
  read_shortcuts_generation_ = LayoutGeneration();
}

// In sfDataByKey a record may hold nothing but its key so far, and its indicators say nothing
// until CheckFetched has run. The empty test keeps callers from reading them directly.
TIndicatorTest TCRRecordSet::IndicatorTestOf(const TFieldDesc& field) const {
  if (smart_fetch_state_ == sfDataByKey) return {};
  return TMemData::IndicatorTestOf(field);
}

// Keeps the second bitmap in step: storing a null also clears the field's bit among the encrypted
// bits.
void TCRRecordSet::SetNull(TFieldDesc* field, void* recBuf, bool value) {
  TMemData::SetNull(field, recBuf, value);
  SetNotNullBit(field, recBuf, !value);
}

bool TCRRecordSet::GetChanged(TFieldDesc* field, void* recBuf) {
  if (!track_changed_fields_ || field == nullptr || field->FieldNo == 0) return false;
  const int32_t n = field->FieldNo - 1;
  // Bits are counted from FieldNo 1. Field 10 gives n = 9, which is byte 1 with mask 2.
  return (*BitmapByte(recBuf, changed_bits_offset_, n / 8) & (1u << (n % 8))) != 0;
}

void TCRRecordSet::SetChanged(TFieldDesc* field, void* recBuf, bool value) {
  if (!track_changed_fields_ || field == nullptr || field->FieldNo == 0) return;
  const int32_t n = field->FieldNo - 1;
  uint8_t* byte = BitmapByte(recBuf, changed_bits_offset_, n / 8);
  const auto mask = static_cast<uint8_t>(1u << (n % 8));
  *byte = value ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
}

// EncryptedBit packs a byte index above the low 8 bits and the mask within them: 0x0104 is byte 1,
// mask 4. The value -1 marks a field without such a bit, for which nothing is stored.
void TCRRecordSet::SetNotNullBit(TFieldDesc* field, void* recBuf, bool value) {
  auto* f = dynamic_cast<TCRFieldDesc*>(field);
  if (f == nullptr || f->EncryptedBit == -1) return;
  uint8_t* byte = BitmapByte(recBuf, encrypted_bits_offset_, f->EncryptedBit >> 8);
  const auto mask = static_cast<uint8_t>(f->EncryptedBit & 0xFF);
  *byte = value ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
}

// Reads the bit that SetNotNullBit writes. A field without one counts as plain.
bool TCRRecordSet::IsPlainValue(TFieldDesc* field, void* recBuf) const {
  auto* f = dynamic_cast<TCRFieldDesc*>(field);
  if (f == nullptr || f->EncryptedBit == -1) return true;
  return (*BitmapByte(recBuf, encrypted_bits_offset_, f->EncryptedBit >> 8) & (f->EncryptedBit & 0xFF)) != 0;
}

void TCRRecordSet::InitRecord(void* recBuf) {
  TMemData::InitRecord(recBuf);
  if (track_changed_fields_)
    std::memset(BitmapByte(recBuf, changed_bits_offset_, 0), 0, static_cast<size_t>((Fields().Count() + 7) / 8));
  if (smart_fetch_state_ != sfNone) {
    // A record set up here starts as fetched, so its values are not requested from the server.
    // InitItem does the opposite for items whose rows are still to come.
    SetFetchStatus(recBuf, fsFetched);
    SetRefIndex(recBuf, -1);
  }
}

void TCRRecordSet::PutRecord(void* recBuf) {
  // Stored in the buffer before the base takes the record over, so that the record carries the
  // pointer to its own item.
  if (smart_fetch_state_ != sfNone) SetItemPtr(recBuf, current_item_);
  TMemData::PutRecord(recBuf);
}

void TCRRecordSet::InitItem(PItemHeader item) {
  TMemData::InitItem(item);
  if (smart_fetch_state_ != sfNone) {
    // The trailer belongs to the record data, which starts behind the item header; the offsets do
    // not count from the item itself.
    void* data = ItemHeader::Data(item);
    SetFetchStatus(data, fsNotFetched);
    SetRefIndex(data, -1);
    SetItemPtr(data, item);
  }
}

void TCRRecordSet::RemoveItem(PItemHeader item) {
  // The position moves on while the item's Next link can still be read; after the removal
  // next_key_item_ would point to an item no longer in the list.
  if (item != nullptr && item == next_key_item_) next_key_item_ = ItemHeader::Next(item);
  if (item != nullptr && smart_fetch_state_ != sfNone) DetachRemovedItem(item);
  TMemData::RemoveItem(item);
}

void TCRRecordSet::SynchronizeClone() {
  if (SynchronizeHook)
    SynchronizeHook();
  else
    TMemData::SynchronizeClone();
}

TFetchedStatus TCRRecordSet::GetFetchStatus(const void* recBuf) const {
  // Without smart fetch the record has no trailer and fetch_status_offset_ is already past the
  // last field and bitmap. The test keeps this read, and those of the index and pointer below,
  // inside the record.
  if (smart_fetch_state_ == sfNone) return fsFetched;
  return static_cast<TFetchedStatus>(static_cast<const uint8_t*>(recBuf)[fetch_status_offset_]);
}

void TCRRecordSet::SetFetchStatus(void* recBuf, TFetchedStatus value) const {
  if (smart_fetch_state_ == sfNone) return;
  static_cast<uint8_t*>(recBuf)[fetch_status_offset_] = value;
}

int32_t TCRRecordSet::GetRefIndex(const void* recBuf) const {
  if (smart_fetch_state_ == sfNone) return -1;
  return Load<int32_t>(recBuf, ref_index_offset_);
}

void TCRRecordSet::SetRefIndex(void* recBuf, int32_t value) const {
  // Writing without the trailer would go beyond the record's used bytes, so the value is dropped
  // and GetRefIndex answers -1.
  if (smart_fetch_state_ == sfNone) return;
  Store(recBuf, ref_index_offset_, value);
}

PItemHeader TCRRecordSet::GetItemPtr(const void* recBuf) const {
  if (smart_fetch_state_ == sfNone) return nullptr;
  return Load<PItemHeader>(recBuf, item_ptr_offset_);
}

void TCRRecordSet::SetItemPtr(void* recBuf, PItemHeader value) const {
  if (smart_fetch_state_ == sfNone) return;
  Store(recBuf, item_ptr_offset_, value);
}

// ---- properties -------------------------------------------------------------------------------

bool TCRRecordSet::SetProp(int32_t prop, const Variant& value) {
  // An id not listed raises, so True is returned just for handled ids. Option 41 is accepted
  // without being stored.
  switch (prop) {
    case prUniDirectional:
      uni_directional_ = value.AsBoolean();
      // A one-way record set does not fetch all rows up front, so this option clears fetch_all_,
      // even when that is locked. Switching it off again does not bring fetch_all_ back.
      if (uni_directional_) fetch_all_ = false;
      break;
    case prFetchRows: {
      const int64_t rows = value.AsInt64();
      if (rows < 1 || rows > 65535) throw Exception(SFetchRowsRange);
      // The buffer belongs to the old row count and is released on a change; setting the same
      // number again keeps it.
      if (static_cast<uint32_t>(rows) != fetch_rows_) {
        FreeFetchBuffer();
        fetch_rows_ = static_cast<uint32_t>(rows);
      }
      break;
    }
    case prFetchAll:
      // While locked, a new value is ignored without an error. On a one-way record set True is
      // stored as False.
      if (!fetch_all_locked_) fetch_all_ = value.AsBoolean() && !uni_directional_;
      break;
    case prKeepLongStrings:
      keep_long_strings_ = value.AsBoolean();
      break;
    case prStringsInRecord:
      strings_in_record_ = value.AsBoolean();
      break;
    case prIndexFieldNames:
      SetIndexFieldNamesText(value.AsString());
      break;
    case prOption30:
      option30_ = value.AsBoolean();
      break;
    case prFetchAllLocked:
      fetch_all_locked_ = value.AsBoolean();
      break;
    case prRequestFieldOrigins:
      request_field_origins_ = value.AsBoolean();
      break;
    case prAlwaysReportOrigins:
      always_report_origins_ = value.AsBoolean();
      break;
    case prFieldOriginsLevel:
      field_origins_level_ = value.AsByte();
      break;
    case prOption41:
      break;
    case prEncryptedFields:
      encrypted_fields_ = value.AsString();
      break;
    case prOption84:
      option84_ = value.AsBoolean();
      break;
    case prReadOnlyOutsideUpdatingTable:
      read_only_outside_updating_table_ = value.AsBoolean();
      break;
    case prKeyFields:
      key_fields_ = value.AsString();
      // The cached key fields were derived from the old text and must be found anew.
      ClearKeyFieldsCache();
      break;
    case prUpdatingTable:
      updating_table_ = value.AsString();
      // Everything derived from the old name goes first. An active record set then resolves the
      // new table at once, before looking for its key field; an inactive one leaves
      // updating_info_ready_ False.
      ClearUpdatingTableCache();
      if (Active()) {
        ResolveUpdatingTable();
        DetectKeyField();
      }
      break;
    case prPrefetchedFields:
      prefetched_fields_ = value.AsString();
      break;
    case prReleaseFetchedRows:
      release_fetched_rows_ = value.AsBoolean();
      break;
    case prTrackChangedFields:
      // CalcRecordSize reserves the changed bits according to this flag, so it has to be set
      // before the record layout is computed.
      track_changed_fields_ = value.AsBoolean();
      break;
    default:
      RaiseInvalidProp("TCRRecordSet.SetProp", prop);
  }
  return true;
}

bool TCRRecordSet::GetProp(int32_t prop, Variant& value) {
  // Answers fewer ids than SetProp takes: the number of fetch rows, for example, can be set at
  // this level, while reading it raises the error.
  switch (prop) {
    case prFetchAll:
      value = Variant(fetch_all_);
      break;
    case prOption30:
      value = Variant(option30_);
      break;
    case prRequestFieldOrigins:
      value = Variant(request_field_origins_);
      break;
    case prAlwaysReportOrigins:
      value = Variant(always_report_origins_);
      break;
    case prFieldOriginsLevel:
      value = Variant(field_origins_level_);
      break;
    case prOption84:
      value = Variant(option84_);
      break;
    case prReadOnlyOutsideUpdatingTable:
      value = Variant(read_only_outside_updating_table_);
      break;
    case prKeyFields:
      value = Variant(key_fields_);
      break;
    case prTrackChangedFields:
      value = Variant(track_changed_fields_);
      break;
    default:
      RaiseInvalidProp("TCRRecordSet.GetProp", prop);
  }
  return true;
}

void TCRRecordSet::ClearKeyFieldsCache() {
  for (int i = 0; i < 2; ++i) {
    cached_key_fields_[i].clear();
    key_fields_cached_[i] = false;
  }
}

// Drops what was derived from the updating table, but not its name, so that the table can be
// resolved again. Index -1 stands for no table found.
void TCRRecordSet::ClearUpdatingTableCache() {
  updating_info_ready_ = false;
  ClearKeyFieldsCache();
  for (int i = 0; i < 2; ++i) {
    cached_data_fields_[i].clear();
    data_fields_cached_[i] = false;
  }
  updating_table_index_ = -1;
  key_field_desc_ = nullptr;
  key_field_list_used_ = false;
}

}  // namespace kestro
