// The abstract command: class functions, parameter parsing, statement kinds, batches and
// properties.
#include "dataaccess/CRAccessCommand.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "core/CLRClasses.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessTransaction.h"
#include "dataaccess/DAConsts.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

constexpr const char* UnitName = "CRAccess";

bool IsDMLKind(TParsedSQLType kind) {
  switch (kind) {
    case qtInsert:
    case qtUpdate:
    case qtDelete:
    case qtInsertReturning:
    case qtUpdateReturning:
      return true;
    default:
      return false;
  }
}

// A lexer of the class over the text, with the options every scan of a command uses.
std::unique_ptr<TParser> CommandLexer(const TSQLParserClass* parserClass, std::string_view text, bool omitBlank) {
  std::unique_ptr<TParser> parser = parserClass->Create(text);
  parser->OmitBlank = omitBlank;
  parser->OmitComment = true;
  parser->QuotedString = true;
  parser->DecSeparator = '.';
  return parser;
}

}  // namespace

// ---- class record ---------------------------------------------------------------------------

std::unique_ptr<TCRCommand> TCRCommandClass::Create() const {
  TObject* object = CreateInstance();
  auto* command = dynamic_cast<TCRCommand*>(object);
  if (command == nullptr) {
    delete object;
    RaiseAssertion(UnitName, __LINE__, "Command class cannot be created");
  }
  return std::unique_ptr<TCRCommand>(command);
}

const TClass* TCRCommandClass::GetTableInfoClass() const { return TCRTableInfo::StaticClass(); }

const TSQLInfoClass* TCRCommandClass::GetSQLInfoClass() const { return TSQLInfo::StaticClass(); }

const TSQLParserClass* TCRCommandClass::GetParserClass() const {
  RaiseFunctionNotOverridden("TCRCommand.GetParserClass");
}

const TParamDescClass* TCRCommandClass::GetParamDescClass() const { return TParamDesc::StaticClass(); }

const TClass* TCRCommandClass::GetMapRulesClass() const { return DefaultMapRulesClass(); }

bool TCRCommandClass::IsAllowedArrayType(Word dataType) const { return dataType < 34; }

// ---- life ---------------------------------------------------------------------------------------

TCRCommand::TCRCommand() : params_(std::make_unique<TParamDescs>()), params_info_(std::make_unique<TDAParamsInfo>()) {}

TCRCommand::~TCRCommand() {
  batch_command_.reset();
  params_.reset();
  params_info_.reset();
  own_sql_info_.reset();
}

const TCRCommandClass* TCRCommand::CommandClass() const {
  const auto* meta = dynamic_cast<const TCRCommandClass*>(ClassType());
  KESTRO_ASSERT(meta != nullptr, UnitName);
  return meta;
}

std::unique_ptr<TSQLInfo> TCRCommand::CreateSQLInfo() {
  const TCRCommandClass* meta = CommandClass();
  return meta->GetSQLInfoClass()->Create(meta->GetParserClass());
}

TSQLInfo* TCRCommand::GetSQLInfo() {
  if (connection_ != nullptr) return connection_->GetSQLInfo();
  if (own_sql_info_ == nullptr) own_sql_info_ = CreateSQLInfo();
  return own_sql_info_.get();
}

// ---- abstract and empty operations -------------------------------------------------------------

void TCRCommand::AfterParamMarker(AnsiStringBuilder& /*builder*/, TParser& /*parser*/, TParamDesc* /*param*/) {}

bool TCRCommand::SkipParamMarker(int32_t /*nextCode*/, int32_t /*previousCode*/) { return false; }

bool TCRCommand::GetPrepared() { RaiseAbstractError(); }

void TCRCommand::Execute() { RaiseAbstractError(); }

void TCRCommand::SetTransaction(TCRTransaction* /*value*/) {}

TCRTransaction* TCRCommand::GetTransaction() { return nullptr; }

TCursorState TCRCommand::GetCursorState() { RaiseAbstractError(); }

void TCRCommand::SetCursorState(TCursorState /*value*/) { RaiseAbstractError(); }

void TCRCommand::InternalExecute() { RaiseAbstractError(); }

AnsiString TCRCommand::CreateProcCall(std::string_view /*name*/, bool /*needDescribe*/, bool /*isQuery*/) {
  RaiseAbstractError();
}

bool TCRCommand::GetNoParamDescribe() { return false; }

void TCRCommand::RaiseNotSupported() { ::kestro::RaiseNotSupported(); }

void TCRCommand::Prepare() { SetCursorState(csPrepared); }

void TCRCommand::Unprepare() {
  SetCursorState(csInactive);
  if (batch_command_ != nullptr && batch_command_->GetPrepared()) batch_command_->Unprepare();
}

// ---- parameters -------------------------------------------------------------------------------

TParamDesc* TCRCommand::AddParam(TParamDescs* params) {
  TParamDescPtr param = CommandClass()->GetParamDescClass()->Create();
  param->SetOwner(this);
  TParamDescs* list = params != nullptr ? params : params_.get();
  TParamDesc* result = param.get();
  list->Add(param.release());
  return result;
}

void TCRCommand::ClearParams() { params_->Clear(); }

TDAParamInfo* TCRCommand::AddParamInfo(std::string_view name, int32_t start, int32_t end, TParamDesc* param) {
  TDAParamInfo* info = params_info_->Add();
  info->ParamName = AnsiString(name);
  info->ParamRef = param;
  info->StartPosition = start;
  info->EndPosition = end;
  return info;
}

// ---- SQL text ------------------------------------------------------------------------------------

void TCRCommand::SetSQL(std::string_view value) {
  // The text may be a view of this command's own texts: copy it before they change.
  AnsiString text(value);
  sql_type_ = qtUnparsed;
  batch_iters_ = 1;
  batch_offset_ = 0;
  batch_counter_ = 0;
  sql_ = text;
  if (parse_disabled_) {
    final_sql_ = std::move(text);
  } else {
    final_sql_ = ParseSQL(text, params_.get(), "");
  }
}

void TCRCommand::ReparseSQL() {
  const AnsiString text = sql_;
  final_sql_ = ParseSQL(text, params_.get(), "");
}

AnsiString TCRCommand::ParseSQL(std::string_view sql, TParamDescs* params, std::string_view prefix) {
  params_info_->Clear();
  if (param_check_ && params != nullptr) params->Clear();
  if (sql.find_first_of(":?") == std::string_view::npos) return AnsiString(sql);

  sql_type_ = qtUnknown;
  TSQLInfo* info = GetSQLInfo();
  const char leftQuote = info->LeftQuote();
  const char rightQuote = info->RightQuote();
  const int64_t length = static_cast<int64_t>(sql.size());
  const int64_t capacity = std::min<int64_t>(length + length / 2, std::numeric_limits<int32_t>::max() / 2);
  AnsiStringBuilder out(static_cast<int32_t>(capacity));
  std::unique_ptr<TParser> parser = CommandLexer(CommandClass()->GetParserClass(), sql, /*omitBlank=*/false);

  const auto append = [&](int64_t from, int64_t to) {
    if (to > from) out.Append(sql.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
  };

  int64_t mark = parser->CurrPos();
  int32_t count = 0;
  int32_t previous = lcEnd;
  bool withSeen = false;
  AnsiString text;
  for (;;) {
    const int32_t code = parser->GetNext(text);
    if (code == lcEnd) break;

    if (code == lxColon || code == lxQuestion) {
      // The marker is one character, just before the current position.
      const int64_t markerPos = parser->CurrPos() - 1;
      append(mark, markerPos);

      AnsiString nameText;
      int32_t next = parser->GetNextNoKeyword(nameText);
      bool prefixed = false;
      if (next == lxAt) {
        prefixed = true;
        next = parser->GetNextNoKeyword(nameText);
      }
      const bool unnamed = next == lcEnd || next == lxRightParen || next == lxComma || next == lcBlank;
      const bool named = next == lcNumber || next == lcIdent;
      if ((unnamed || named) && !SkipParamMarker(next, previous)) {
        AnsiString name;
        if (unnamed) {
          name = "p" + std::to_string(count);
          parser->Back();  // the lexem after the marker is read again as text
        } else {
          name = prefixed ? "@" + nameText : nameText;
          if (next == lcNumber) {
            // ":1abc": a number and the identifier right after it make one name.
            AnsiString more;
            if (parser->GetNextNoKeyword(more) == lcIdent) {
              name += more;
            } else {
              parser->Back();
            }
          }
        }
        if (name.size() >= 2 && name.front() == leftQuote && name.back() == rightQuote) {
          name = name.substr(1, name.size() - 2);
        }
        if (params != nullptr) {
          TParamDesc* param = nullptr;
          if (param_check_) {
            param = AddParam(params);
            param->SetName(name);
          } else if (params_info_->Count() < params->Count()) {
            param = params->Items(params_info_->Count());
          }
          const int32_t position = out.Length() + 1;
          out.AppendChar('?');
          AddParamInfo(name, position, position + 1, param);
          AfterParamMarker(out, *parser, param);
        } else {
          out.Append(prefix);
          out.Append(name);
        }
      } else {
        // Not a parameter: the marker and what follows it stay as they were written.
        append(markerPos, parser->CurrPos());
      }
      ++count;
      mark = parser->CurrPos();
    } else if (sql_type_ == qtUnknown) {
      switch (code) {
        case lxSELECT:
          sql_type_ = qtSelect;
          break;
        case lxWITH:
          withSeen = true;
          break;
        case lxAS:
          if (withSeen) sql_type_ = qtSelect;
          break;
        case lxDELETE:
          sql_type_ = qtDelete;
          break;
        case lxINSERT:
          sql_type_ = qtInsert;
          break;
        case lxUPDATE:
          sql_type_ = qtUpdate;
          break;
        default:
          if (info->IsCursorKeyword(code)) sql_type_ = qtCursor;
          break;
      }
    } else if (code == lxRETURNING && info->GetFlag26()) {
      if (sql_type_ == qtInsert) {
        sql_type_ = qtInsertReturning;
      } else if (sql_type_ == qtUpdate) {
        sql_type_ = qtUpdateReturning;
      }
    }
    previous = code;
  }
  append(mark, length);
  return out.ToString();
}

void TCRCommand::DetectSQLType() {
  const AnsiString text = final_sql_;
  DetectSQLTypeOf(text);
}

void TCRCommand::DetectSQLTypeOf(std::string_view sql) {
  sql_type_ = qtUnknown;
  TSQLInfo* info = GetSQLInfo();
  std::unique_ptr<TParser> parser = CommandLexer(CommandClass()->GetParserClass(), sql, /*omitBlank=*/true);
  const int32_t code = parser->GetNextCode();
  switch (code) {
    case lxDELETE:
      sql_type_ = qtDelete;
      break;
    case lxINSERT:
      sql_type_ = qtInsert;
      if (info->GetFlag26() && parser->ToLexem(lxRETURNING) == lxRETURNING) sql_type_ = qtInsertReturning;
      break;
    case lxUPDATE:
      sql_type_ = qtUpdate;
      if (info->GetFlag26() && parser->ToLexem(lxRETURNING) == lxRETURNING) sql_type_ = qtUpdateReturning;
      break;
    case lxWITH:
      sql_type_ = qtSelect;
      break;
    case lxSELECT: {
      sql_type_ = qtSelect;
      const int32_t found = parser->ToAnyLexem({lxFROM, lxINTO});
      if (found == lxINTO) {
        sql_type_ = qtSelectInto;
      } else if (found == lxFROM) {
        if (parser->ToLexem(lxINTO) == lxINTO) sql_type_ = qtSelectInto;
      } else {
        sql_type_ = qtSelectProc;
      }
      break;
    }
    default:
      sql_type_ = info->IsCursorKeyword(code) ? qtCursor : qtUnknown;
      break;
  }
}

bool TCRCommand::IsDMLStatement() {
  if (sql_type_ == qtUnparsed) DetectSQLType();
  return IsDMLKind(sql_type_);
}

// ---- batches ----------------------------------------------------------------------------------

void TCRCommand::CreateBatchCommand() {
  if (batch_command_ != nullptr) return;
  KESTRO_ASSERT(connection_ != nullptr, UnitName);
  std::unique_ptr<TCRCommand> command = connection_->GetCommandClass()->Create();
  command->SetParentCommand(this);
  command->SetConnection(connection_);
  command->SetProp(prParseDisabled, true);
  command->SetTrimFixedChar(trim_fixed_char_);
  batch_command_ = std::move(command);
}

AnsiString TCRCommand::GetBatchSQL(int32_t /*iters*/, int32_t /*offset*/) { return final_sql_; }

int32_t TCRCommand::GetBatchIters(int32_t iters) { return iters; }

bool TCRCommand::BatchNeedsTransaction() { return false; }

bool TCRCommand::BatchNeedsSavepoint() { return false; }

void TCRCommand::InternalExecuteBatch(int32_t iters, int32_t offset) {
  KESTRO_ASSERT(batch_command_ != nullptr, UnitName);
  batch_command_->SetSQL(GetBatchSQL(iters, offset));
  batch_command_->SetBatchIters(iters);
  batch_command_->SetBatchOffset(offset);
  batch_command_->SetRowsProcessed(0);
  batch_command_->Execute();
}

AnsiString TCRCommand::BatchSavepointName() const {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIX64, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
  return AnsiString("SAVEPOINT_BU_") + digits;
}

void TCRCommand::ExecuteBatch(int32_t iters, int32_t offset) {
  if (!IsDMLStatement()) throw Exception(SBulkNotAllowed);
  if (params_->Count() > 0) {
    const TParamDesc* first = params_->Items(0);
    const int64_t rows = first != nullptr ? first->GetArraySize() : 0;
    if (static_cast<int64_t>(iters) + offset > rows) throw Exception(SInvalidBatchParamsCount);
  }
  CreateBatchCommand();

  TCRTransaction* transaction = connection_->GetInternalTransaction();
  KESTRO_ASSERT(transaction != nullptr, UnitName);
  const bool wasActive = transaction->GetInTransaction();
  // Inside an open transaction the batch holds its lock to the end, on every path.
  std::optional<TCRTransactionLockGuard> lock;
  if (wasActive) lock.emplace(*transaction);

  const int32_t rowsPerRun = GetBatchIters(iters);
  const bool split = rowsPerRun != iters;
  if ((BatchNeedsTransaction() || split) && !wasActive) transaction->StartTransaction();
  AnsiString savepoint;
  if ((BatchNeedsSavepoint() || split) && wasActive && transaction->GetInTransaction()) {
    savepoint = BatchSavepointName();
    transaction->Savepoint(savepoint);
  }

  {
    ScopeFail notifyOnFailure([&] {
      if (AfterBatchExecute.Assigned()) AfterBatchExecute(false);
    });
    // Undo what the batch began: back to its savepoint, or the transaction opened during
    // it rolled back. A failure of the undo gives way to the batch's own failure.
    ScopeFail undoOnFailure([&] {
      if (!savepoint.empty()) {
        if (transaction->GetInTransaction()) transaction->RollbackToSavepoint(savepoint);
      } else if (!wasActive && transaction->GetInTransaction()) {
        transaction->Rollback();
      }
    });
    InternalExecuteBatch(iters, offset);
    if (transaction->GetInTransaction() && !wasActive) transaction->Commit();
  }
  lock.reset();
  if (AfterBatchExecute.Assigned()) AfterBatchExecute(true);
}

// ---- properties -----------------------------------------------------------------------------

bool TCRCommand::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prAutoCommit:
      flag5_ = value.AsBoolean();
      return true;
    case prParamCheck: {
      const bool newValue = value.AsBoolean();
      const bool reparse = newValue != param_check_ && newValue && !sql_.empty();
      param_check_ = newValue;
      if (reparse) ReparseSQL();
      return true;
    }
    case prParseDisabled:
      parse_disabled_ = value.AsBoolean();
      return true;
    case prQuoteNames:
      quote_names_ = value.AsBoolean();
      return true;
    case prEnableBCD:
      enable_bcd_ = value.AsBoolean();
      return true;
    case prEnableFMTBCD:
      enable_fmtbcd_ = value.AsBoolean();
      return true;
    case prOption31:
      flag31_ = value.AsBoolean();
      return true;
    case prBatchIters:
      batch_iters_ = value.AsInteger();
      return true;
    case prBatchOffset:
      batch_offset_ = value.AsInteger();
      return true;
    case prOption29:
    case prOption49:
    case prRowsProcessed:
    case prOption92:
    case prOption95:
      return true;
    default:
      RaiseInvalidProp("TCRCommand.SetProp", prop);
  }
}

bool TCRCommand::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prParamCheck:
      value = param_check_;
      return true;
    case prParseDisabled:
      value = parse_disabled_;
      return true;
    case prQuoteNames:
      value = quote_names_;
      return true;
    case prOption29:
      value = true;
      return true;
    case prOption31:
      value = flag31_;
      return true;
    case prOption32:
    case prOption40:
    case prOption95:
      value = false;
      return true;
    case prOption49:
      value = static_cast<int64_t>(2);
      return true;
    case prRowsProcessed:
      value = rows_processed_;
      return true;
    case prOption92:
      value = static_cast<int16_t>(0);
      return true;
    default:
      RaiseInvalidProp("TCRCommand.GetProp", prop);
  }
}

}  // namespace kestro
