// The abstract command: the part that a connection and its SQL information rely on.
//
// A connection creates commands through its driver's command class (the virtual
// constructor Create), gives them itself and its Component, sets SQL text and executes
// them. The command's class functions name the SQL information, parser and map-rules
// classes of the driver. Parameters, parsing, statement kinds and batches come with the
// command's own building step, on this same class.
#pragma once

#include <memory>
#include <string_view>

#include "core/CRParser.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "platform/Classes.h"
#include "platform/Types.h"

namespace kestro {

class TCRConnection;
class TCRCommand;

// The map-rules class of the base command. The map-rules collection lives in the type
// mapping subsystem, which is built on this one; its unit registers the class here at load
// time. nullptr until then (a connection then has no map rules unless its driver names a
// class).
const TClass* DefaultMapRulesClass();
void SetDefaultMapRulesClass(const TClass* mapRulesClass);

// The class record of the command classes: the virtual constructor and class functions.
class TCRCommandClass : public TClass {
 public:
  using TClass::TClass;
  // A new command of this class (EAssertionFailed when the class cannot be created
  // without arguments).
  std::unique_ptr<TCRCommand> Create() const;
  // TSQLInfo.
  virtual const TSQLInfoClass* GetSQLInfoClass() const;
  // Raises "The TCRCommand.GetParserClass function must be overriden".
  virtual const TSQLParserClass* GetParserClass() const;
  // DefaultMapRulesClass().
  virtual const TClass* GetMapRulesClass() const;
};

class TCRCommand : public TObject {
  KESTRO_CLASS_META(TCRCommand, TObject, TCRCommandClass)
 public:
  TCRCommand() = default;
  TCRCommand(const TCRCommand&) = delete;
  TCRCommand& operator=(const TCRCommand&) = delete;

  // The class record of this object (its class functions).
  const TCRCommandClass* CommandClass() const;

  virtual void SetConnection(TCRConnection* value) { connection_ = value; }
  TCRConnection* GetConnection() const { return connection_; }
  // An opaque reference to the object that owns the command; not owned.
  void* GetComponent() const { return component_; }
  void SetComponent(void* value) { component_ = value; }

  // Keeps the text.
  virtual void SetSQL(std::string_view value) { sql_ = AnsiString(value); }
  const AnsiString& SQL() const { return sql_; }
  // Abstract (EAbstractError).
  virtual void Execute();

 private:
  TCRConnection* connection_ = nullptr;
  void* component_ = nullptr;
  AnsiString sql_;
};

using TCRCommandClassRef = const TCRCommandClass*;

}  // namespace kestro
