// The call text of a stored procedure or stored function with its input parameters read
// from the system tables through a record set, then described by the server.
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesRecordSet.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

// Opens a query of the system tables and calls step(column text) for every row.
template <class F>
void ForEachRow(TGDSCommand& command, const AnsiString& sql, F&& step) {
  // The record set runs on the command's own connection and transaction, so the system tables are
  // read in the same transaction context as the call being built.
  auto rs = NewRecordSet<TGDSRecordSet>();
  rs->SetConnection(command.GDSConnection());
  rs->SetTransaction(command.GetTransaction());
  rs->SetProp(prStringsInRecord, false);
  rs->SetProp(prKeepLongStrings, true);
  rs->SetProp(prRequestFieldOrigins, false);
  rs->SetProp(prFetchAll, true);
  rs->SetTrimFixedChar(true);
  rs->SetSQL(sql);
  rs->Open();
  void* recBuf = nullptr;
  rs->AllocRecBuf(recBuf);
  // The guard frees the record buffer on every way out, also when step or a fetch throws.
  ScopeExit freeRecBuf([&] { rs->FreeRecBuf(recBuf); });
  rs->SetToBegin();
  for (;;) {
    rs->GetNextRecord(recBuf);
    // The end is tested after the fetch and before step, so step never sees a buffer without a
    // row; an empty result calls it zero times.
    if (rs->GetEOF()) break;
    step([&](int column) {
      Variant v;
      rs->GetFieldAsVariant(rs->Fields().Items(column), recBuf, v);
      return v.IsNull() || v.IsEmpty() ? AnsiString() : Trim(v.AsString());
    });
  }
}

}  // namespace

// Builds the call text from the catalogue, gives it to the command and has the server describe it
// by a prepare. A procedure ADD_ITEM with inputs ID and QTY gives EXECUTE PROCEDURE ADD_ITEM(:ID,
// :QTY), or SELECT * FROM ADD_ITEM(:ID, :QTY) when isQuery is set.
AnsiString GDSDescribedProcCall(TGDSCommand& command, std::string_view name, bool isQuery) {
  TGDSConnection* connection = command.GDSConnection();
  auto normalize = [&](std::string_view text) -> AnsiString {
    // Only dialect 3 has quoted identifiers, so other dialects get the trimmed name in upper case.
    if (connection != nullptr && connection->SQLDialect() == 3)
      return command.GetSQLInfo()->NormalizeName(text, command.QuoteNames(), false);
    return UpperCase(Trim(text));
  };
  // Runs on every exit, exceptions included, so no statement kind stays recorded in the command.
  ScopeExit resetKind([&] { command.SetProp(prParsedSQLType, static_cast<int64_t>(qtUnknown)); });

  const AnsiString procName = normalize(Trim(name));
  AnsiString result = AnsiString(isQuery ? "SELECT * FROM " : "EXECUTE PROCEDURE ") + procName;
  command.ClearParams();
  command.CheckConnection();
  command.CheckTransaction();

  // The catalogue stores names without quotes, so the lookup needs another form than the call
  // text: "MyProc" in quotes becomes MyProc, while a bare myproc becomes MYPROC.
  AnsiString plain = Trim(name);
  TSQLInfo* sqlInfo = command.GetSQLInfo();
  plain = sqlInfo->IsQuoted(plain) ? sqlInfo->Unquote(plain) : UpperCase(plain);
  const AnsiString q = TSQLInfo::QuoteStringLiteral(plain);
  const bool firebird3 = connection->IsFirebirdServer() && connection->GetServerMajorVersion() >= 3;

  AnsiString sql =
      "SELECT P.RDB$PARAMETER_NAME AS PARAMETER_NAME, 'PROCEDURE' AS OBJ_TYPE, P.RDB$PARAMETER_NUMBER AS "
      "PARAM_POSITION\r\nFROM RDB$PROCEDURE_PARAMETERS P\r\n";
  // Packaged routines are matched as PACKAGE.NAME in one string; the package column is used only
  // from server version 3 on.
  sql += firebird3 ? "WHERE CASE WHEN P.RDB$PACKAGE_NAME IS NOT NULL THEN "
                     "TRIM(P.RDB$PACKAGE_NAME)||'.'||TRIM(P.RDB$PROCEDURE_NAME) ELSE TRIM(P.RDB$PROCEDURE_NAME) END = "
                   : "WHERE P.RDB$PROCEDURE_NAME = ";
  sql += q + "\r\n  AND P.RDB$PARAMETER_TYPE = 0 \r\n";
  // Stored functions are looked up in the same query; position 0 is left out, as it is the return
  // value and not an input.
  if (firebird3) {
    sql += "UNION ALL SELECT P.RDB$ARGUMENT_NAME AS PARAMETER_NAME , 'FUNCTION' AS OBJ_TYPE, "
           "P.RDB$ARGUMENT_POSITION AS PARAM_POSITION \r\nFROM RDB$FUNCTION_ARGUMENTS P \r\n"
           "WHERE CASE WHEN P.RDB$PACKAGE_NAME IS NOT NULL THEN "
           "TRIM(P.RDB$PACKAGE_NAME)||'.'||TRIM(P.RDB$FUNCTION_NAME) ELSE TRIM(P.RDB$FUNCTION_NAME) END = " +
           q + "\r\n  AND P.RDB$ARGUMENT_POSITION <> 0 \r\n";
  }
  // Sorting by the third column, the position, also works across the union and fixes the order of
  // the placeholders.
  sql += " ORDER BY 3";

  struct TRow {
    AnsiString name;
    AnsiString kind;
  };
  std::vector<TRow> rows;
  ForEachRow(command, sql, [&](auto&& column) { rows.push_back({column(0), column(1)}); });
  // No rows means no inputs: a procedure keeps its text without parentheses, while a function
  // needs a second lookup because it must be called with empty ones.
  if (rows.empty()) {
    if (firebird3) {
      bool function = false;
      ForEachRow(command, "SELECT F.RDB$FUNCTION_NAME FROM RDB$FUNCTIONS F WHERE F.RDB$FUNCTION_NAME = " + q,
                 [&](auto&&) { function = true; });
      if (function) result = "SELECT " + procName + "() FROM RDB$DATABASE";
    }
  } else {
    result += "(";
    for (size_t i = 0; i < rows.size(); ++i) {
      // The first row shows that the name is a function, so the procedure text begun above, with
      // its parenthesis, is replaced. This must happen before the first placeholder is appended.
      if (i == 0 && rows[i].kind == "FUNCTION") result = "SELECT " + procName + "(";
      TParamDesc* param = command.AddParam();
      param->SetName(rows[i].name);
      param->SetParamType(pdInput);
      result += ":" + normalize(rows[i].name);
      result += i + 1 == rows.size() ? ")" : ", ";
    }
    if (rows.back().kind == "FUNCTION") result += " FROM RDB$DATABASE";
  }

  // The text as set; the scan turns the names into markers and keeps the parameters made.
  const bool keep = command.KeepParams();
  command.SetKeepParams(true);
  {
    // The caller's setting returns even if the scan of the text throws.
    ScopeExit atExit([&] { command.SetKeepParams(keep); });
    command.SetSQL(result);
  }

  Variant describe;
  command.GetProp(prOption40, describe);
  command.SetProp(prOption40, true);
  {
    ScopeExit atExit([&] { command.SetProp(prOption40, describe); });
    // Preparing is done only for the description; the statement is released at once and the text
    // is returned for later use.
    command.Prepare();
    command.Unprepare();
  }
  return result;
}

}  // namespace kestro
