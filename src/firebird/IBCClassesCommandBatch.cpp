// The Firebird command's batches: DML arrays run in EXECUTE BLOCK chunks through the internal
// batch command or row by row under a savepoint, the EXECUTE BLOCK text, the SQL type texts
// of its parameter declarations and the immediate batch of the InterBase clients.
#include <algorithm>
#include <string>
#include <vector>

#include "core/CRFunctions.h"
#include "dataaccess/DAConsts.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConsts.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesTransaction.h"
#include "firebird/IBCDataTypeMap.h"
#include "platform/Exceptions.h"
#include "platform/Narrow.h"
#include "platform/Scope.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

namespace {

// The character set OCTETS.
constexpr int16_t kOctets = 1;

// The longest VARCHAR in bytes.
constexpr int32_t kLongestVarchar = 32765;

// Message bytes per parameter value and text bytes per declared parameter of a block.
constexpr int32_t kValueOverhead = 28;
constexpr int32_t kDeclarationBytes = 200;

AnsiString Numeric(int32_t precision, int32_t scale) {
  return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
}

// The text of the types that only the descriptor entry can tell (time zones, INT128,
// DECFLOAT); empty for the others.
AnsiString ExtendedTypeText(int16_t sqlType, int32_t precision, int32_t scale) {
  switch (sqlType) {
    case SQL_TIMESTAMP_TZ_EX: case SQL_TIMESTAMP_TZ: return "TIMESTAMP WITH TIME ZONE";
    case SQL_TIME_TZ_EX: case SQL_TIME_TZ: return "TIME WITH TIME ZONE";
    case SQL_INT128: return precision <= 0 ? AnsiString("INT128") : Numeric(precision, scale);
    case SQL_DEC16: return "DECFLOAT(16)";
    case SQL_DEC34: return "DECFLOAT(34)";
    default: return AnsiString();
  }
}

// The declaration of a text or binary value that goes to an entry of another type (a number,
// a date, a blob): the entry's own type, which the server converts the value to as it
// does for a single execution; a text type sized by the entry would cut the value. Empty
// for the entries that take the value as it is.
AnsiString ConvertedEntryTypeText(Word dataType, int16_t sqlType, int16_t sqlSubType, int16_t sqlScale) {
  const bool text = dataType <= dtFixedWideChar;
  const bool bytes = dataType == dtBytes || dataType == dtVarBytes || dataType == dtExtVarBytes;
  if (!text && !bytes) return AnsiString();
  const int32_t scale = sqlScale < 0 ? -sqlScale : sqlScale;
  switch (sqlType) {
    case SQL_BLOB: return sqlSubType != 0 ? "BLOB SUB_TYPE " + std::to_string(sqlSubType) : AnsiString("BLOB");
    case SQL_SHORT: return scale != 0 ? Numeric(4, scale) : AnsiString("SMALLINT");
    case SQL_LONG: return scale != 0 ? Numeric(9, scale) : AnsiString("INTEGER");
    case SQL_INT64: return scale != 0 ? Numeric(18, scale) : AnsiString("BIGINT");
    case SQL_FLOAT: return "FLOAT";
    case SQL_DOUBLE: return "DOUBLE PRECISION";
    case SQL_TIMESTAMP: return "TIMESTAMP";
    case SQL_TYPE_TIME: return "TIME";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_BOOLEAN: return "BOOLEAN";
    default: return AnsiString();
  }
}

// The statement kinds a batch runs.
bool IsBatchKind(TParsedSQLType kind) {
  switch (kind) {
    case qtInsert: case qtUpdate: case qtDelete: case qtInsertReturning: case qtCallProc: case qtUpdateOrInsert:
      return true;
    default:
      return false;
  }
}

// The described entries of a descriptor (none before the first describe).
int32_t DescribedCount(const TSQLDA* da) {
  if (da == nullptr || da->Buffer() == nullptr) return 0;
  return std::min<int32_t>(da->Sqld(), da->Sqln());
}

}  // namespace

// ---- SQL type texts -------------------------------------------------------------------------

AnsiString GetSQLTypeText(Word dataType, int32_t length, int32_t precision, int32_t scale, int16_t sqlType,
                          int16_t sqlSubType) {
  const AnsiString extended = ExtendedTypeText(sqlType, precision, scale);
  auto orExtended = [&](AnsiString text) { return extended.empty() ? text : extended; };
  switch (dataType) {
    case dtUnknown: case dtString: case dtExtString: case dtWideString: case dtExtWideString: case dtFixedChar:
    case dtFixedWideChar:
      return orExtended("VARCHAR(" + std::to_string(length) + ")");
    case dtInt8: case dtInt16:
      return "SMALLINT";
    case dtInt32: case dtUInt16:
      return "INTEGER";
    case dtInt64: case dtUInt32:
      return "BIGINT";
    case dtSingle:
      return "FLOAT";
    case dtFloat: case dtCurrency:
      return "DOUBLE PRECISION";
    case dtBCD: case dtFMTBCD:
      return orExtended(Numeric(precision, scale));
    case dtDate:
      return "DATE";
    case dtTime:
      return orExtended("TIME");
    case dtDateTime: case dtSQLTimeStamp:
      return orExtended("TIMESTAMP");
    case dtBoolean:
      return "BOOLEAN";
    case dtBytes: case dtVarBytes: case dtExtVarBytes:
      if ((sqlType == SQL_TEXT || sqlType == SQL_VARYING) && sqlSubType != kOctets)
        return "VARCHAR(" + std::to_string(length) + ")";
      if (length <= 0) return "BLOB";
      if (sqlType == SQL_TEXT) return "CHAR(" + std::to_string(length) + ") CHARACTER SET OCTETS";
      return "VARCHAR(" + std::to_string(length) + ") CHARACTER SET OCTETS";
    case dtBlob: case dtMemo: case dtWideMemo:
      return "BLOB";
    case 102: case 103: case 104: case 105:  // the time-zone value types
      return extended;
    default:
      throw Exception(SUnknownDataType);
  }
}

bool IsInt128DBType(Word dbType, int32_t precision) {
  return dbType == ibcInt128 || ((dbType == ibcDecimal || dbType == ibcNumeric) && precision > 19);
}

// ---- chunk sizes ----------------------------------------------------------------------------

int32_t TGDSCommand::BatchRowLimit(uint16_t statementType, TParsedSQLType kind) {
  if (statementType == stmtUpdate) return 128;
  if (kind == qtUpdateOrInsert) return 64;
  return 256;
}

int32_t TGDSCommand::BatchChunkRows(int32_t iters, int32_t rowLimit, int32_t rowSize, int32_t entries,
                                    int32_t textBytes, int32_t sizeLimit) {
  int32_t rows = rowSize >= 1 ? sizeLimit / rowSize : sizeLimit;
  const int64_t perRowText = int64_t{kDeclarationBytes} * entries + 4 + textBytes;
  const int64_t perText = sizeLimit / perRowText;
  if (perText < rows) rows = static_cast<int32_t>(perText);
  rows = std::min({rows, iters, rowLimit});
  if (rows >= 2 && rows < iters) {
    // Chunks of one size let one prepared block serve them all.
    const int32_t divisor = FindDivisorUpTo(iters, rows);
    if (divisor > 1 && divisor >= rows / 5) rows = divisor;
  }
  return rows;
}

// ---- the EXECUTE BLOCK text -----------------------------------------------------------------

AnsiString TGDSCommand::BuildBatchSQL(int32_t rows) {
  const AnsiString& source = sql_;
  size_t first = 0;
  size_t last = source.size();
  while (first < last && static_cast<uint8_t>(source[first]) < 33) ++first;
  while (last > first && static_cast<uint8_t>(source[last - 1]) < 33) --last;
  const std::string_view statement(source.data() + first, last - first);

  const int32_t n = params_info_->Count();
  AnsiString tail;
  if (n > 0) {
    const auto end = static_cast<size_t>(std::max(0, params_info_->Items(n - 1)->EndPosition));
    if (end < source.size()) tail = source.substr(end);
  } else {
    tail = AnsiString(statement);
  }
  if (tail.find(';') == AnsiString::npos) tail += ';';

  AnsiString text;
  text.reserve(static_cast<size_t>(std::max(rows, 1)) * (statement.size() + 40 * static_cast<size_t>(n) + 2) + 32);
  text += "EXECUTE BLOCK ";
  if (n > 0) {
    text += '(';
    int32_t k = 0;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t i = 0; i < n; ++i, ++k) {
        if (k > 0) text += ',';
        TParamDesc* param = params_info_->Items(i)->ParamRef;
        Word dataType = param != nullptr ? param->GetDataType() : dtUnknown;
        int32_t precision = param != nullptr ? param->GetPrecision() : 0;
        int32_t scale = param != nullptr ? param->GetScale() : 0;
        int16_t sqlType = 0;
        int16_t sqlSubType = 0;
        int32_t length = 0;
        int16_t sqlScale = 0;
        if (i < DescribedCount(in_sqlda_.get())) {
          TSQLVARAccessor* var = in_sqlda_->Vars(i);
          sqlType = var->SqlType();
          sqlSubType = var->SqlSubType();
          sqlScale = var->SqlScale();
          int32_t bytesPerChar = 1;
          if (gds_connection_ != nullptr)
            bytesPerChar = gds_connection_->GetCharsetBytesPerChar(static_cast<uint8_t>(sqlSubType), var->SqlName());
          length = var->SqlLen() / std::max(bytesPerChar, 1);
          // A text entry described in another character set than the connection's (the
          // column's own, on a connection without one): the declaration, made in the
          // connection's character set, takes the entry's bytes, and the column checks its
          // characters on assignment, as for a single execution.
          const bool textEntry = (sqlType == SQL_TEXT || sqlType == SQL_VARYING) && dataType <= dtFixedWideChar;
          const int32_t charset = sqlSubType & 0xFF;
          if (textEntry && gds_connection_ != nullptr && charset != kOctets && charset != gds_connection_->CharsetID())
            length = var->SqlLen();
        }
        const bool int128 = sqlType == SQL_INT128 && sqlSubType > 0;
        if ((dataType == dtBCD || dataType == dtFMTBCD || int128) && precision == 0) {
          precision = int128 ? 38 : 18;
          scale = sqlScale < 0 ? -sqlScale : sqlScale;
        }
        text += 'p';
        text += std::to_string(k);
        text += ' ';
        const AnsiString converted = ConvertedEntryTypeText(dataType, sqlType, sqlSubType, sqlScale);
        if (!converted.empty()) {
          text += converted;
        } else if (dataType <= dtFixedWideChar && sqlType == SQL_TEXT && length > kLongestVarchar) {
          // A CHAR entry longer than any VARCHAR may be is declared as what it is.
          text += "CHAR(" + std::to_string(length) + ")";
        } else {
          text += GetSQLTypeText(dataType, length, precision, scale, sqlType, sqlSubType);
        }
        text += " = ?";
      }
    }
    text += ") ";
  }
  text += "AS BEGIN ";
  int32_t k = 0;
  for (int32_t r = 0; r < rows; ++r) {
    size_t from = 0;
    for (int32_t i = 0; i < n; ++i, ++k) {
      const TDAParamInfo* info = params_info_->Items(i);
      // The marker character (":" or "?") just before the name is left out.
      const size_t marker = info->StartPosition > 0 ? static_cast<size_t>(info->StartPosition) - 1 : 0;
      if (marker > from) text.append(source, from, marker - from);
      text += ":p";
      text += std::to_string(k);
      from = static_cast<size_t>(std::max(0, info->EndPosition));
    }
    text += tail;
  }
  text += " END";
  return text;
}

// ---- batches --------------------------------------------------------------------------------

void TGDSCommand::CreateBatchCommand() {
  TCRCommand::CreateBatchCommand();
  auto* batch = static_cast<TGDSCommand*>(batch_command_.get());
  KESTRO_ASSERT(batch->InheritsFrom(TGDSCommand::StaticClass()), "IBCClasses");
  // A batch command made before the command moved to another connection follows it.
  if (batch->GetConnection() != connection_) batch->SetConnection(connection_);
  batch->SetKeepParams(true);
  batch->SetTransaction(transaction_);
  batch->AfterExecute = AfterExecute;
}

void TGDSCommand::ExecuteBatch(int32_t iters, int32_t offset) {
  if (cursor_state_ == csExecuting) return;
  if (!IsBatchKind(sql_type_)) throw Exception(SBulkNotAllowed);
  if (iters < 0 || offset < 0) throw Exception(SInvalidBatchParamsCount);
  if (params_->Count() > 0) {
    const TParamDesc* firstParam = params_->Items(0);
    if (firstParam->GetArraySize() < int64_t{iters} + offset) throw Exception(SInvalidBatchParamsCount);
  }
  CreateBatchCommand();
  auto* batch = static_cast<TGDSCommand*>(batch_command_.get());
  // Servers before Firebird 2 have no EXECUTE BLOCK; a procedure call has its outputs per row.
  bool oneByOne = !IsServerVersionAtLeast(2) || sql_type_ == qtCallProc;

  auto notify = [this](bool succeeded) {
    if (AfterExecute) AfterExecute(succeeded);
    if (AfterBatchExecute.Assigned()) AfterBatchExecute(succeeded);
  };

  executing_ = true;
  const bool notPrepared = !GetPrepared();
  // The batch's own failure is the one reported.
  ScopeExit unprepareAtExit([&] {
    if (notPrepared && GetPrepared()) Unprepare();
  });
  ScopeFail stopOnFailure([&] { executing_ = false; });
  // The chunk sizes and the block's declarations need the statement's own descriptor
  // entries; those of an earlier execution hold the bound values' types instead.
  const bool savedDescribe = describe_params_;
  {
    ScopeExit atExit([&] { describe_params_ = savedDescribe; });
    if (notPrepared) {
      describe_params_ = false;
      Prepare();
    }
    DescribeStatement(true);
  }

  const int32_t inCount = DescribedCount(in_sqlda_.get());
  const int32_t outCount = statement_type_ != stmtSelect ? DescribedCount(out_sqlda_.get()) : 0;
  int32_t rowSize = 0;
  for (int32_t i = 0; i < inCount; ++i) rowSize += kValueOverhead + in_sqlda_->Vars(i)->SqlLen();
  for (int32_t i = 0; i < outCount; ++i) rowSize += kValueOverhead + out_sqlda_->Vars(i)->SqlLen();
  int32_t rows = BatchChunkRows(iters, BatchRowLimit(statement_type_, sql_type_), rowSize, inCount + outCount,
                                static_cast<int32_t>(final_sql_.size()), gds_connection_->GetSizeLimit());
  if (rows < 2 || sql_type_ == qtInsertReturning) oneByOne = true;

  const AnsiString savepoint = BatchSavepointName();
  if (oneByOne) {
    // Every row's outputs are kept: output parameters get an item per row.
    for (int32_t i = 0; i < params_->Count(); ++i) {
      TParamDesc* param = params_->Items(i);
      if (param->GetParamType() != pdOutput && param->GetParamType() != pdResult) continue;
      if (iters > 0 && param->GetArraySize() < offset + iters && offset + iters > 1) param->SetArraySize(offset + iters);
    }
    transaction_->Savepoint(savepoint);
    int32_t total = 0;
    int32_t count = 0;
    {
      ScopeFail notifyOnFailure([&] { notify(false); });
      // The batch's own failure is the one reported.
      ScopeFail undoOnFailure([&] {
        executing_ = false;
        transaction_->RollbackToSavepoint(savepoint);
      });
      for (int32_t i = 0; i < iters; ++i) {
        batch_iters_ = 1;
        batch_offset_ = offset + i;
        InternalExecute();
        ReadOutParams();
        total = total < 0 || rows_affected_ < 0 ? -1 : total + rows_affected_;  // -1: unknown
        ++count;
      }
      transaction_->ReleaseSavepoint(savepoint);
    }
    executing_ = false;
    rows_affected_ = total;
    rows_processed_ = count;
    notify(true);
  } else {
    const bool useSavepoint = rows != iters;
    if (useSavepoint) transaction_->Savepoint(savepoint);
    int32_t done = 0;
    // The block's declarations follow the parameters' data types, which may differ from
    // the last batch's: the text is built again for the first chunk (and prepared again
    // only when it changed).
    int32_t previous = 0;
    int32_t total = 0;
    int32_t count = 0;
    batch->rows_affected_ = 0;
    batch->rows_processed_ = 0;
    {
      ScopeFail notifyOnFailure([&] {
        notify(false);
        executing_ = false;
      });
      // The batch's own failure is the one reported.
      ScopeFail undoOnFailure([&] {
        batch_counter_ = 0;
        if (useSavepoint) transaction_->RollbackToSavepoint(savepoint);
      });
      while (done < iters) {
        if (done + rows > iters) rows = iters - done;
        if (rows != previous) {
          // A block prepared for the same rows of the same text is used again.
          AnsiString sql = BuildBatchSQL(rows);
          if (!(batch->GetPrepared() && batch_counter_ == rows && batch->SQL() == sql)) {
            if (batch->GetPrepared()) batch->Unprepare();
            batch->SetSQL(sql);
            batch->Prepare();
          }
          batch->statement_type_ = statement_type_;
          batch->record_set_statement_type_ = record_set_statement_type_;
          batch->sql_type_ = sql_type_;
          batch_counter_ = rows;
        }
        batch->batch_iters_ = rows;
        batch->batch_offset_ = offset + done;
        batch->InternalExecute();
        total = total < 0 || batch->rows_affected_ < 0 ? -1 : total + batch->rows_affected_;  // -1: unknown
        count += rows;
        done += rows;
        previous = rows;
      }
      if (useSavepoint) transaction_->ReleaseSavepoint(savepoint);
    }
    executing_ = false;
    rows_affected_ = total;
    rows_processed_ = count;
    notify(true);
  }
}

// ---- the immediate batch --------------------------------------------------------------------

void TGDSCommand::ExecuteImmediateBatch(const std::vector<AnsiString>& statements) {
  if (statements.empty()) return;
  CheckConnection();
  CheckTransaction();
  TGDS* gds = GetGDS();
  // Only InterBase clients have the entry; its declared type keeps it from being called
  // by mistake, so it is called through its real signature here.
  if (IsGDSStub(gds->isc_dsql_batch_execute_immed)) GDSFunctionNotLinked();
  using TBatchExecuteImmed = ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*, isc_tr_handle*, unsigned short, int32_t,
                                            char**, int32_t*);
  const auto call =
      reinterpret_cast<TBatchExecuteImmed>(reinterpret_cast<void (*)()>(gds->isc_dsql_batch_execute_immed));
  const bool utf8 = gds_connection_->UseUnicode();
  std::vector<std::string> buffers;
  buffers.reserve(statements.size());
  for (const AnsiString& statement : statements) {
    // The entry takes NUL-terminated texts: one that holds a NUL would run cut short.
    AnsiString text = ToClientBytes(statement, utf8);
    if (text.find('\0') != AnsiString::npos) RaiseError(SStatementHoldsNul);
    buffers.push_back(std::move(text));
  }
  std::vector<char*> pointers;
  pointers.reserve(buffers.size());
  for (std::string& buffer : buffers) pointers.push_back(buffer.data());
  std::vector<int32_t> rowCounts(statements.size(), 0);
  CheckStatus(gds->Call([&] {
    return call(status_vector_, gds_connection_->DatabaseHandlePtr(), transaction_->TransactionHandlePtr(),
                static_cast<unsigned short>(gds_connection_->SQLDialect()),
                CheckedNarrow<int32_t>(pointers.size(), "The number of statements of a batch"),
                pointers.data(), rowCounts.data());
  }));
}

}  // namespace kestro
