// A fake record-set driver for the record-set tests: a command that only walks its cursor
// states, and a record set whose statement is a table of generated rows written by
// FetchBlock straight into the block's items, as a database driver does.
//
// Row n (1-based) holds ID = n, NAME = "r<n>" (dtString of length 20) and, when the row
// number is a multiple of NullEvery, a null NAME. The SQL text decides the statement:
// "select" returns rows, anything else is a statement without rows.
#pragma once

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CLRClasses.h"
#include "dataaccess/CRAccessRecordSet.h"

namespace kestro::test {

// The map rules the fake command class names.
class TFakeRecordSetMapRules : public TObject {
  KESTRO_CLASS(TFakeRecordSetMapRules, TObject)
};

struct TFakeFetchCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  const TSQLParserClass* GetParserClass() const override { return TSQLParser::StaticClass(); }
  const TClass* GetMapRulesClass() const override { return TFakeRecordSetMapRules::StaticClass(); }
};

class TFakeFetchCommand : public TCRCommand {
  KESTRO_CLASS_META(TFakeFetchCommand, TCRCommand, TFakeFetchCommandClass)
 public:
  void Prepare() override {
    log.push_back("Prepare");
    if (fail_prepare) throw Exception("prepare failed");
    state = csPrepared;
  }
  void Unprepare() override {
    log.push_back("Unprepare");
    state = csInactive;
  }
  bool GetPrepared() override { return state >= csPrepared; }
  void Execute() override {
    log.push_back("Execute");
    if (fail_execute) throw Exception("execute failed");
    state = csExecuted;
  }
  void ExecuteBatch(int32_t iters, int32_t offset) override {
    log.push_back("ExecuteBatch(" + std::to_string(iters) + "," + std::to_string(offset) + ")");
    state = csExecuted;
  }
  TCursorState GetCursorState() override { return state; }
  void SetCursorState(TCursorState value) override { state = value; }

  TCursorState state = csInactive;
  bool fail_prepare = false;
  bool fail_execute = false;
  std::vector<std::string> log;
};

class TFakeRecordSetDriver : public TCRRecordSet {
  KESTRO_CLASS_META(TFakeRecordSetDriver, TCRRecordSet, TCRRecordSetClass)
 public:
  TFakeRecordSetDriver() { fetch_rows_ = 25; }

  TFakeFetchCommand& Cmd() const { return *static_cast<TFakeFetchCommand*>(GetCommand()); }
  TCommandType GetCommandType() const override {
    return SQL().rfind("select", 0) == 0 ? ctCursor : ctStatement;
  }
  bool UnprepareAfterFetch() override { return unprepare_after_fetch; }

  // The statement's rows and faults.
  int32_t rows = 0;
  int32_t fail_at = -1;  // FetchBlock raises when it reaches this row (1-based)
  int32_t null_every = 0;
  bool swallow_errors = false;
  bool unprepare_after_fetch = false;
  std::vector<std::string> encrypted;  // fields given a plain-value bit

  // What the driver saw.
  int32_t next_row = 0;  // rows handed out so far
  int fetch_blocks = 0;
  int buffers_allocated = 0;
  int buffers_freed = 0;
  int check_fetched_calls = 0;
  std::function<void(TFakeRecordSetDriver&, PBlockHeader)> on_fetch_block;

  // Layout switches: a calculated field, a wide-string field after NAME, NAME before ID.
  bool with_calculated = false;
  bool with_wide = false;
  bool name_first = false;
  int detect_key_calls = 0;
  int detect_data_calls = 0;
  void InternalExecute(int32_t iters, int32_t offset) override {
    TCRRecordSet::InternalExecute(iters, offset);
    next_row = 0;
  }
  void SetFetchRowsForTest(uint32_t value) { fetch_rows_ = value; }
  void SetSmartFetchState(TSmartFetchState value) { smart_fetch_state_ = value; }
  void DetectKeyFieldDescs(TFieldDescArray& fields, bool alternate) override {
    ++detect_key_calls;
    TCRRecordSet::DetectKeyFieldDescs(fields, alternate);
  }
  void DetectDataFieldDescs(TFieldDescArray& fields, bool allTables, bool withReadOnly) override {
    ++detect_data_calls;
    TCRRecordSet::DetectDataFieldDescs(fields, allTables, withReadOnly);
  }

 protected:
  void CreateCommand() override { SetCommand(new TFakeFetchCommand()); }
  void CreateFieldDescs() override {
    if (name_first) AddField("NAME", dtString, 20);
    AddField("ID", dtInt32, 0);
    if (!name_first) AddField("NAME", dtString, 20);
    if (with_wide) AddField("W", dtWideString, 3);
    if (with_calculated) AddField("CALC", dtInt32, 0)->FieldDescKind = fdkCalculated;
  }
  void InternalClose() override {
    TCRRecordSet::InternalClose();
    Cmd().state = Prepared() ? csPrepared : csInactive;
    next_row = 0;
  }
  void AllocFetchBuffer() override {
    fetch_buffer_ = Marshal::AllocHGlobal(64);
    fetch_buffer_size_ = 64;
    ++buffers_allocated;
  }
  void FreeFetchBuffer() override {
    if (fetch_buffer_ != nullptr) ++buffers_freed;
    TCRRecordSet::FreeFetchBuffer();
  }
  bool HandleFetchError(const std::exception& e) override {
    (void)e;
    return swallow_errors;
  }
  void InitFieldsEncryption() override {
    int k = 0;
    for (const std::string& name : encrypted) {
      auto* f = static_cast<TCRFieldDesc*>(FieldByName(name));
      f->EncryptedBit = (1 << (k % 8)) | ((k / 8) << 8);
      ++k;
    }
  }
  void CheckFetched(void* recBuf, TFieldDesc* field) override {
    ++check_fetched_calls;
    TCRRecordSet::CheckFetched(recBuf, field);
  }

  void FetchBlock(PBlockHeader block, bool fetchBack, int32_t& rowsObtained) override {
    (void)fetchBack;
    ++fetch_blocks;
    if (on_fetch_block) on_fetch_block(*this, block);
    const Word count = BlockHeader::ItemCount(block);
    TFieldDesc* id = FieldByName("ID");
    TFieldDesc* name = FieldByName("NAME");
    int32_t placed = 0;
    while (placed < count) {
      if (next_row >= rows) {
        Cmd().state = csFetched;
        break;
      }
      const int32_t n = next_row + 1;
      if (n == fail_at) throw Exception("fetch failed at row " + std::to_string(n));
      uint8_t* rec = ItemHeader::Data(BlockManager().BlockItem(block, placed));
      std::memcpy(FieldData(rec, *id), &n, sizeof n);
      rec[IndicatorOffset(*id)] = 0;
      const bool isNull = null_every > 0 && n % null_every == 0;
      const std::string text = "r" + std::to_string(n);
      SetValueLen(rec, *name, static_cast<Word>(text.size()));
      std::memcpy(FieldData(rec, *name), text.c_str(), text.size() + 1);
      rec[IndicatorOffset(*name)] = isNull ? 1 : 0;
      ++next_row;
      ++placed;
    }
    rowsObtained = placed;
  }

  TFieldDesc* AddField(const char* fieldName, Word dataType, Word length) {
    TFieldDesc* f = CreateFieldDesc();
    f->Name = fieldName;
    f->ActualName = fieldName;
    f->SetDataType(dataType);
    f->Length = length;
    f->Size = DataClass()->GetFieldDataSize(dataType, length);
    f->FieldNo = static_cast<Word>(Fields().Count() + 1);
    Fields().Add(f);
    return f;
  }
};

// The message of the Exception f raises ("no error" when it raises none).
template <class F>
std::string RsMessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

// True when f raises an E.
template <class E, class F>
bool RsRaises(F&& f) {
  try {
    f();
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

// A record set of the fake driver with rows rows, made through its class record.
inline std::unique_ptr<TFakeRecordSetDriver> NewFakeRecordSet(int32_t rows, std::string_view sql = "select * from t") {
  std::unique_ptr<TCRRecordSet> made = TFakeRecordSetDriver::StaticClass()->Create();
  std::unique_ptr<TFakeRecordSetDriver> rs(static_cast<TFakeRecordSetDriver*>(made.release()));
  rs->rows = rows;
  rs->SetSQL(sql);
  return rs;
}

}  // namespace kestro::test
