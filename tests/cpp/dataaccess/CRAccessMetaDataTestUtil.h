// Helpers of the metadata tests: a record set that opens with the columns and rows the
// test gives (no database), and the rows of a result as texts.
#pragma once

#include <string>
#include <vector>

#include "dataaccess/CRAccessMetaData.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/MemDataList.h"
#include "platform/Variant.h"

namespace kestro::test {

// Stores all the rows at the first fetch; a derived class creates the command.
class TFakeRowsRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TFakeRowsRecordSet, TCRRecordSet, TCRRecordSetClass)
 public:
  struct Column {
    const char* Name;
    Word DataType;
    Word Length;
  };
  std::vector<Column> columns;
  std::vector<std::vector<Variant>> rows;

  TCommandType GetCommandType() const override { return ctCursor; }
  bool Fetch(bool) override {
    if (fetched_) return false;
    fetched_ = true;
    FirstFetch();
    void* buf = nullptr;
    AllocRecBuf(buf);
    for (const auto& row : rows) {
      InitRecord(buf);
      if (HasComplexFields()) CreateComplexFields(buf, true);
      for (size_t i = 0; i < row.size(); ++i) PutFieldAsVariant(Fields().Items(static_cast<int>(i)), buf, row[i]);
      AppendRecord(buf);
    }
    FreeRecBuf(buf);
    SetToBegin();
    return false;
  }

 protected:
  // Called at the fetch that stores the rows, before it stores them.
  virtual void FirstFetch() {}

  void CreateFieldDescs() override {
    for (const Column& c : columns) {
      TFieldDesc* f = CreateFieldDesc();
      f->Name = c.Name;
      f->ActualName = c.Name;
      f->SetDataType(c.DataType);
      f->Length = c.Length;
      f->Size = DataClass()->GetFieldDataSize(c.DataType, c.Length);
      f->FieldNo = static_cast<Word>(Fields().Count() + 1);
      f->ActualFieldNo = f->FieldNo;
      Fields().Add(f);
    }
  }
  void InternalClose() override {
    fetched_ = false;
    TCRRecordSet::InternalClose();
  }

 private:
  bool fetched_ = false;
};

// The rows of a result, the values of the fields with these numbers (all fields when
// none are given) joined by "|" in each row ("NULL" for null).
inline std::vector<std::string> RowsOf(TMemData& data, std::vector<int> fieldNos = {}) {
  if (fieldNos.empty())
    for (int c = 1; c <= data.Fields().Count(); ++c) fieldNos.push_back(c);
  std::vector<std::string> rows;
  TDataHelper reader(&data);
  reader.AllocBuffer();
  data.SetToBegin();
  while (reader.NextRecord()) {
    std::string row;
    for (size_t i = 0; i < fieldNos.size(); ++i) {
      const Variant v = reader.GetFieldValue(fieldNos[i]);
      if (i > 0) row += "|";
      row += v.IsNull() ? std::string("NULL") : std::string(v.AsString());
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kestro::test
