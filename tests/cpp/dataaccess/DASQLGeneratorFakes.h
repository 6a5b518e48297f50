// A fake record set for the SQL generator tests: fields added by hand, key and data fields
// chosen by the test, statement tables, record buffers owned by the fixture, and a service
// that hands out the fixture's buffers and SQL texts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/DASQLGenerator.h"
#include "dataaccess/MemDataBlocks.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro::test_sqlgen {

struct TGenCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  const TSQLParserClass* GetParserClass() const override { return TSQLParser::StaticClass(); }
};

class TGenCommand : public TCRCommand {
  KESTRO_CLASS_META(TGenCommand, TCRCommand, TGenCommandClass)
};

// Data type 35 is an object type here (its child fields follow it).
struct TGenRecordSetClass : TCRRecordSetClass {
  using TCRRecordSetClass::TCRRecordSetClass;
  bool IsObjectDataType(Word dataType) const override { return dataType == dtObject; }
  bool IsComplexDataType(Word dataType) const override { return IsBlobDataType(dataType); }
};

class TGenRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TGenRecordSet, TCRRecordSet, TGenRecordSetClass)
 public:
  TGenRecordSet() { AutoInitFields = false; }
  ~TGenRecordSet() override {
    for (void* buf : records_) {
      FreeComplexFields(buf, true);
      FreeRecBuf(buf);
    }
    for (uint8_t* item : items_) delete[] item;
  }

  TCRFieldDesc* AddField(std::string_view name, Word type, Word length = 0, std::string_view actualName = {}) {
    auto* f = static_cast<TCRFieldDesc*>(CreateFieldDesc());
    f->Name = AnsiString(name);
    f->ActualName = AnsiString(actualName.empty() ? name : actualName);
    f->SetDataType(type);
    f->Length = length;
    f->Size = DataClass()->GetFieldDataSize(type, length);
    f->FieldNo = static_cast<Word>(Fields().Count() + 1);
    Fields().Add(f);
    return f;
  }
  // A child field of an object field (no slot of its own).
  TCRFieldDesc* AddChild(TCRFieldDesc* parent, std::string_view name, Word type) {
    TCRFieldDesc* f = AddField(name, type);
    f->SetParentField(parent);
    return f;
  }
  void Layout() { InitFieldsLayout(); }

  TCRTableInfo* AddTable(std::string_view name, std::string_view alias = {}) {
    TCRTableInfo* t = TablesInfo()->Add();
    t->SetTableName(name);
    t->SetTableAlias(alias);
    return t;
  }
  void SetUpdatingIndex(int32_t index) { updating_table_index_ = index; }
  void SetCached(bool cached, bool processing) {
    cached_updates_ = cached;
    in_cache_processing_ = processing;
  }

  // A new record (every field null, blobs created), freed with the record set.
  void* NewRecord() {
    void* buf = nullptr;
    AllocRecBuf(buf);
    InitRecord(buf);
    CreateComplexFields(buf, true);
    records_.push_back(buf);
    return buf;
  }
  // A record item (header + record) linked after prev.
  uint8_t* NewItem(uint8_t* prev) {
    auto* item = new uint8_t[static_cast<size_t>(ItemHeader::HeaderSize + RecordSize())]();
    items_.push_back(item);
    InitRecord(ItemHeader::Data(item));
    ItemHeader::SetPrev(item, prev);
    ItemHeader::SetNext(item, nullptr);
    if (prev != nullptr) ItemHeader::SetNext(prev, item);
    return item;
  }

  // Child fields have no object here: their null state comes from this list.
  bool GetNull(TFieldDesc* field, void* recBuf) override {
    if (field->HasParent()) {
      for (auto& [child, isNull] : child_nulls) {
        if (child == field) return isNull;
      }
      return true;
    }
    return TCRRecordSet::GetNull(field, recBuf);
  }

  TFieldDescArray keys;
  TFieldDescArray data;
  std::vector<std::pair<TFieldDesc*, bool>> child_nulls;

 protected:
  void CreateCommand() override { SetCommand(new TGenCommand()); }
  void DetectKeyFieldDescs(TFieldDescArray& fields, bool alternate) override {
    (void)alternate;
    fields = keys;
  }
  void DetectDataFieldDescs(TFieldDescArray& fields, bool allTables, bool withReadOnly) override {
    (void)allTables;
    (void)withReadOnly;
    fields = data;
  }

 private:
  std::vector<void*> records_;
  std::vector<uint8_t*> items_;
};

class TTestService : public TSQLGeneratorService {
  KESTRO_CLASS_META(TTestService, TSQLGeneratorService, TSQLGeneratorServiceClass)
 public:
  void* GetOldRecBuf() override {
    ++old_calls;
    return old_buf;
  }
  void* GetNewRecBuf() override {
    ++new_calls;
    return new_buf;
  }
  bool BlobFieldModified(TCRFieldDesc* field) override {
    (void)field;
    return blob_modified;
  }
  bool ParamExists(std::string_view name) override { return name == existing_param; }
  void GetBaseSQL(AnsiString& sql) override { sql = base_sql; }
  void GetFinalSQL(AnsiString& sql) override { sql = final_sql; }
  void GetText24(AnsiString& text) override { text.clear(); }

  void* old_buf = nullptr;
  void* new_buf = nullptr;
  int old_calls = 0;
  int new_calls = 0;
  bool blob_modified = false;
  AnsiString existing_param;
  AnsiString base_sql;
  AnsiString final_sql;
};

// The error class an owner may put in place of the general one.
KESTRO_EXCEPTION(EGenTestError, Exception);

struct TRaisingServiceClass : TSQLGeneratorServiceClass {
  using TSQLGeneratorServiceClass::TSQLGeneratorServiceClass;
  [[noreturn]] void RaiseError(std::string_view message) const override { throw EGenTestError(AnsiString(message)); }
};

class TRaisingService : public TTestService {
  KESTRO_CLASS_META(TRaisingService, TTestService, TRaisingServiceClass)
};

// A generator whose dialect does not allow quoted parameter names.
class TUnquotedParamGenerator : public TDASQLGenerator {
  KESTRO_CLASS_META(TUnquotedParamGenerator, TDASQLGenerator, TSQLGeneratorClassFor<TUnquotedParamGenerator>)
 public:
  using TDASQLGenerator::TDASQLGenerator;
  bool ParamNamesQuotable() const override { return false; }
};

// A generator with Firebird-compatible refresh aliases.
class TIBCAliasGenerator : public TDASQLGenerator {
  KESTRO_CLASS_META(TIBCAliasGenerator, TDASQLGenerator, TSQLGeneratorClassFor<TIBCAliasGenerator>)
 public:
  using TDASQLGenerator::TDASQLGenerator;
  void IndexToAlias(AnsiString& alias, std::string_view text) override { alias = "IBC$" + AnsiString(text); }
};

}  // namespace kestro::test_sqlgen
