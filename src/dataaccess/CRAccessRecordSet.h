// The abstract record set: the part that a connection relies on.
//
// A connection creates record sets through its driver's record-set class (the virtual
// constructor Create), gives them itself, sets options by property id, sets SQL text,
// opens, counts the records and closes. The record store underneath, the fetch and the
// field list come with the record set's own building step, on this same class.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Classes.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TCRConnection;
class TCRRecordSet;

// The class record of the record-set classes: the virtual constructor.
class TCRRecordSetClass : public TClass {
 public:
  using TClass::TClass;
  // A new record set of this class (EAssertionFailed when the class cannot be created
  // without arguments).
  std::unique_ptr<TCRRecordSet> Create() const;
};

class TCRRecordSet : public TObject {
  KESTRO_CLASS_META(TCRRecordSet, TObject, TCRRecordSetClass)
 public:
  TCRRecordSet() = default;
  TCRRecordSet(const TCRRecordSet&) = delete;
  TCRRecordSet& operator=(const TCRRecordSet&) = delete;

  virtual void SetConnection(TCRConnection* value) { connection_ = value; }
  TCRConnection* GetConnection() const { return connection_; }
  virtual void SetSQL(std::string_view value) { sql_ = AnsiString(value); }
  const AnsiString& SQL() const { return sql_; }

  // Abstract (EAbstractError).
  virtual void Open();
  // Nothing here.
  virtual void Close() {}
  // The number of records held; 0 here.
  virtual int32_t GetRecordCount() const { return 0; }

  // No id is handled here: "Internal error in TCRRecordSet.SetProp.\r\nInvalid Prop: <id>"
  // ("TCRRecordSet.GetProp" for reads).
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);

 private:
  TCRConnection* connection_ = nullptr;
  AnsiString sql_;
};

using TCRRecordSetClassRef = const TCRRecordSetClass*;

}  // namespace kestro
