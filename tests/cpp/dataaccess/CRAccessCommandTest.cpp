// The abstract command: parameter markers, statement kinds, properties and the base
// class's own answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CRAccessTestUtil.h"
#include "CRAccessPropTable.h"
#include "core/CLRClasses.h"
#include "dataaccess/CRAccess.h"

namespace kestro {
namespace {

using namespace kestro::test;

// A dialect that recognises RETURNING and has one cursor keyword (FETCH).
class TReturningSQLInfo : public TSQLInfo {
  KESTRO_CLASS_META(TReturningSQLInfo, TSQLInfo, TSQLInfoClass)
 public:
  // This answer turns RETURNING into a deciding word. The same INSERT ... RETURNING text is
  // qtInsertReturning with this class and plain qtInsert with the default one.
  bool GetFlag26() const override { return true; }
  bool IsCursorKeyword(int32_t code) const override { return code == lxFETCH; }
};

struct TPlainCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  // Without this override the first text with a marker would raise, as BaseClassFunctions shows
  // for the plain base class.
  const TSQLParserClass* GetParserClass() const override { return TSQLParser::StaticClass(); }
};

class TPlainCommand : public TCRCommand {
  KESTRO_CLASS_META(TPlainCommand, TCRCommand, TPlainCommandClass)
};

// Takes the parser from the plain class record and changes only the dialect, so differences
// between the two commands come from TReturningSQLInfo alone.
struct TReturningCommandClass : TPlainCommandClass {
  using TPlainCommandClass::TPlainCommandClass;
  const TSQLInfoClass* GetSQLInfoClass() const override { return TReturningSQLInfo::StaticClass(); }
};

class TReturningCommand : public TCRCommand {
  KESTRO_CLASS_META(TReturningCommand, TCRCommand, TReturningCommandClass)
};

// The commands have no connection, so each one builds its SQL information from its own class
// record.
std::unique_ptr<TCRCommand> NewCommand(bool returning) {
  return returning ? TReturningCommand::StaticClass()->Create() : TPlainCommand::StaticClass()->Create();
}

std::vector<std::string> ParamNames(const TParamDescs& params) {
  std::vector<std::string> names;
  for (int i = 0; i < params.Count(); ++i) names.push_back(params.Items(i)->GetName());
  return names;
}

// ---- parameter markers and statement kinds --------------------------------------------------

struct TParseCase {
  const char* Sql;
  bool Returning;                   // the dialect recognises RETURNING
  const char* Final;                // FinalSQL after SetSQL
  std::vector<std::string> Names;   // the occurrences (and parameters) in order
  // Positions refer to the final text, not to the one given. In "UPDATE t SET a = :a WHERE id =
  // :id" the second marker stands at 32, but the shorter '?' before it moves it to 31.
  std::vector<int32_t> Starts;      // 1-based positions of their '?'
  TParsedSQLType Parsed;            // the kind after SetSQL
  // Detection looks further than parsing. "SELECT a INTO :x FROM t" is qtSelect after SetSQL and
  // qtSelectInto when detected, and a text without markers is qtUnparsed until it is detected.
  TParsedSQLType Detected;          // DetectSQLTypeOf of the same text
};

const std::vector<TParseCase>& ParseCases() {
  // Unnamed markers are called "p" plus their zero-based number among all markers, named ones
  // included. The last row has a marker character but no parameter: that is enough to set the kind
  // to qtSelect, where a text without any stays qtUnparsed.
  static const std::vector<TParseCase> cases = {
      {"UPDATE t SET a = :a WHERE id = :id", false, "UPDATE t SET a = ? WHERE id = ?", {"a", "id"}, {18, 31},
       qtUpdate, qtUpdate},
      {"SELECT * FROM t WHERE a = ? AND b = ?", false, "SELECT * FROM t WHERE a = ? AND b = ?", {"p0", "p1"},
       {27, 37}, qtSelect, qtSelect},
      // A cast is no parameter but counts as a marker.
      {"SELECT a::int, ? FROM t", false, "SELECT a::int, ? FROM t", {"p1"}, {16}, qtSelect, qtSelect},
      // Strings and comments keep their markers.
      {"SELECT ':x' /* :y ? */ FROM t -- :z ?\n WHERE a = :b", false,
       "SELECT ':x' /* :y ? */ FROM t -- :z ?\n WHERE a = ?", {"b"}, {50}, qtSelect, qtSelect},
      {"SELECT * FROM t WHERE a = :\"Q\" OR b = :@x", false, "SELECT * FROM t WHERE a = ? OR b = ?", {"Q", "@x"},
       {27, 36}, qtSelect, qtSelect},
      {"INSERT INTO t VALUES (:1abc)", false, "INSERT INTO t VALUES (?)", {"1abc"}, {23}, qtInsert, qtInsert},
      // Unnamed markers before ',', ')', a blank and the end.
      {"INSERT INTO t VALUES (:, ?) ", false, "INSERT INTO t VALUES (?, ?) ", {"p0", "p1"}, {23, 26}, qtInsert,
       qtInsert},
      {"SELECT * FROM t WHERE a = : AND b = ?", false, "SELECT * FROM t WHERE a = ? AND b = ?", {"p0", "p1"},
       {27, 37}, qtSelect, qtSelect},
      // No marker at all: the text as it is, the kind not looked at.
      {"SELECT * FROM t", false, "SELECT * FROM t", {}, {}, qtUnparsed, qtSelect},
      {"WITH x AS (SELECT 1) SELECT * FROM x", false, "WITH x AS (SELECT 1) SELECT * FROM x", {}, {}, qtUnparsed,
       qtSelect},
      {"SELECT 1", false, "SELECT 1", {}, {}, qtUnparsed, qtSelectProc},
      {"SELECT (SELECT a FROM t)", false, "SELECT (SELECT a FROM t)", {}, {}, qtUnparsed, qtSelectProc},
      {"SELECT a FROM t", false, "SELECT a FROM t", {}, {}, qtUnparsed, qtSelect},
      {"SELECT a INTO :x FROM t", false, "SELECT a INTO ? FROM t", {"x"}, {15}, qtSelect, qtSelectInto},
      {"SELECT a FROM t INTO :x", false, "SELECT a FROM t INTO ?", {"x"}, {22}, qtSelect, qtSelectInto},
      // RETURNING counts only where the dialect says so, and never for DELETE.
      {"INSERT INTO t VALUES (:a) RETURNING id", true, "INSERT INTO t VALUES (?) RETURNING id", {"a"}, {23},
       qtInsertReturning, qtInsertReturning},
      {"INSERT INTO t VALUES (:a) RETURNING id", false, "INSERT INTO t VALUES (?) RETURNING id", {"a"}, {23},
       qtInsert, qtInsert},
      {"UPDATE t SET a = :a RETURNING a", true, "UPDATE t SET a = ? RETURNING a", {"a"}, {18}, qtUpdateReturning,
       qtUpdateReturning},
      {"DELETE FROM t WHERE a = :a RETURNING id", true, "DELETE FROM t WHERE a = ? RETURNING id", {"a"}, {25},
       qtDelete, qtDelete},
      // The first deciding lexem decides, nested or not.
      {"WITH x AS (SELECT :a FROM y) SELECT * FROM x", false, "WITH x AS (SELECT ? FROM y) SELECT * FROM x",
       {"a"}, {19}, qtSelect, qtSelect},
      {"INSERT INTO t SELECT * FROM s WHERE a = :a", false, "INSERT INTO t SELECT * FROM s WHERE a = ?", {"a"},
       {41}, qtInsert, qtInsert},
      {"/* x */ delete from t where a = :a", false, "/* x */ delete from t where a = ?", {"a"}, {33}, qtDelete,
       qtDelete},
      {"FETCH c INTO :a", true, "FETCH c INTO ?", {"a"}, {14}, qtCursor, qtCursor},
      {"EXECUTE PROCEDURE p :a", false, "EXECUTE PROCEDURE p ?", {"a"}, {21}, qtUnknown, qtUnknown},
      // A marker before anything else is text, written as it stands.
      {"SELECT a FROM t WHERE b = :; ", false, "SELECT a FROM t WHERE b = :; ", {}, {}, qtSelect, qtSelect},
  };
  return cases;
}

TEST(CRAccessCommand, ParseAndDetectTable) {
  for (const TParseCase& c : ParseCases()) {
    SCOPED_TRACE(std::string(c.Sql) + (c.Returning ? " (RETURNING)" : ""));
    auto cmd = NewCommand(c.Returning);
    cmd->SetSQL(c.Sql);
    EXPECT_EQ(cmd->SQL(), c.Sql);
    EXPECT_EQ(cmd->FinalSQL(), c.Final);
    EXPECT_EQ(cmd->SQLType(), c.Parsed);
    EXPECT_EQ(ParamNames(cmd->Params()), c.Names);
    // Stops this test on a wrong count, as the loop indexes Names and Starts with it.
    ASSERT_EQ(cmd->ParamsInfo().Count(), static_cast<int>(c.Names.size()));
    for (int i = 0; i < cmd->ParamsInfo().Count(); ++i) {
      const TDAParamInfo* info = cmd->ParamsInfo().Items(i);
      EXPECT_EQ(info->ParamName, c.Names[static_cast<size_t>(i)]);
      EXPECT_EQ(info->StartPosition, c.Starts[static_cast<size_t>(i)]);
      // The end lies one past the '?', so 18 gives 19.
      EXPECT_EQ(info->EndPosition, info->StartPosition + 1);
      // The position is 1-based while the string index starts at 0.
      EXPECT_EQ(cmd->FinalSQL()[static_cast<size_t>(info->StartPosition - 1)], '?');
      // With parameter checking on, occurrence and parameter at the same index belong together,
      // and the parameter is owned by the command.
      EXPECT_EQ(info->ParamRef, cmd->Params().Items(i));
      EXPECT_EQ(info->SB, nullptr);
      EXPECT_EQ(cmd->Params().Items(i)->GetOwner(), cmd.get());
    }
    // Done last because it overwrites the kind that SetSQL left, which was checked above.
    cmd->DetectSQLTypeOf(c.Sql);
    EXPECT_EQ(cmd->SQLType(), c.Detected);
  }
}

TEST(CRAccessCommand, SettingTextAgainReplacesParametersAndOccurrences) {
  auto cmd = NewCommand(false);
  cmd->SetSQL("UPDATE t SET a = :a, b = :b");
  // The second text has one marker, so both lists must shrink from two entries to one and keep
  // nothing of :a and :b.
  cmd->SetSQL("DELETE FROM t WHERE id = :id");
  EXPECT_EQ(ParamNames(cmd->Params()), (std::vector<std::string>{"id"}));
  EXPECT_EQ(cmd->ParamsInfo().Count(), 1);
  // Without markers the lists empty too, and the kind is unparsed until asked.
  cmd->SetSQL("DELETE FROM t");
  EXPECT_EQ(cmd->Params().Count(), 0);
  EXPECT_EQ(cmd->ParamsInfo().Count(), 0);
  EXPECT_EQ(cmd->SQLType(), qtUnparsed);
  // Asking is what triggers the detection: the kind is qtUnparsed before this call and qtDelete
  // after it.
  EXPECT_TRUE(cmd->IsDMLStatement());
  EXPECT_EQ(cmd->SQLType(), qtDelete);
  cmd->SetSQL("SELECT a FROM t");
  EXPECT_FALSE(cmd->IsDMLStatement());
}

TEST(CRAccessCommand, ParamCheckOffTakesTheListItemsByIndex) {
  auto cmd = NewCommand(false);
  // The parameters are added before the text is set. With checking off, SetSQL neither creates nor
  // removes parameters, so the two made here must survive it.
  TParamDesc* x = cmd->AddParam();
  x->SetName("x");
  TParamDesc* y = cmd->AddParam();
  y->SetName("y");
  ASSERT_TRUE(cmd->SetProp(prParamCheck, false));
  cmd->SetSQL("UPDATE t SET a = :a, b = :b, c = ?");
  EXPECT_EQ(cmd->FinalSQL(), "UPDATE t SET a = ?, b = ?, c = ?");
  EXPECT_EQ(ParamNames(cmd->Params()), (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(cmd->ParamsInfo().Count(), 3);
  // Matching goes by position and ignores names: :a gets x and :b gets y. The third marker lies
  // past the end of the list and gets no parameter.
  EXPECT_EQ(cmd->ParamsInfo().Items(0)->ParamRef, x);
  EXPECT_EQ(cmd->ParamsInfo().Items(1)->ParamRef, y);
  EXPECT_EQ(cmd->ParamsInfo().Items(2)->ParamRef, nullptr);
  // The occurrence is named from its marker number, 2, although no parameter stands behind it.
  EXPECT_EQ(cmd->ParamsInfo().Items(2)->ParamName, "p2");
}

TEST(CRAccessCommand, WithoutAListThePrefixAndNameAreWritten) {
  auto cmd = NewCommand(false);
  cmd->SetSQL("SELECT :keep FROM t");
  // With no list to fill, the markers are written as prefix and name instead of '?'. The unnamed
  // first one becomes @p0.
  const AnsiString text = cmd->ParseSQL("SELECT * FROM t WHERE a = ? AND b = :b", nullptr, "@");
  EXPECT_EQ(text, "SELECT * FROM t WHERE a = @p0 AND b = @b");
  // The occurrence of :keep from the earlier SetSQL is gone, while the command's own parameters
  // stay as they were.
  EXPECT_EQ(cmd->ParamsInfo().Count(), 0);
  EXPECT_EQ(ParamNames(cmd->Params()), (std::vector<std::string>{"keep"}));
}

TEST(CRAccessCommand, ParseDisabledTakesTheTextAsFinal) {
  auto cmd = NewCommand(false);
  // Must come before SetSQL, since the text is parsed when it is set. A batch command relies on
  // the same switch to take an already final text.
  cmd->SetProp(prParseDisabled, true);
  cmd->SetSQL("UPDATE t SET a = :a");
  EXPECT_EQ(cmd->FinalSQL(), "UPDATE t SET a = :a");
  EXPECT_EQ(cmd->Params().Count(), 0);
}

TEST(CRAccessCommand, SwitchingParamCheckOnReparses) {
  auto cmd = NewCommand(false);
  cmd->SetProp(prParamCheck, false);
  cmd->SetSQL("UPDATE t SET a = :a WHERE id = :id");
  EXPECT_EQ(cmd->Params().Count(), 0);
  // The marker is still found and rewritten with checking off, but there is no parameter to point
  // to.
  EXPECT_EQ(cmd->ParamsInfo().Items(0)->ParamRef, nullptr);
  // The change from False to True parses the stored text again, which creates the parameters and
  // links the occurrences to them.
  cmd->SetProp(prParamCheck, true);
  EXPECT_EQ(ParamNames(cmd->Params()), (std::vector<std::string>{"a", "id"}));
  EXPECT_EQ(cmd->ParamsInfo().Items(1)->ParamRef, cmd->Params().Items(1));
  EXPECT_EQ(cmd->FinalSQL(), "UPDATE t SET a = ? WHERE id = ?");
  // Setting it True again changes nothing: the parameters stay the same objects.
  TParamDesc* first = cmd->Params().Items(0);
  cmd->SetProp(prParamCheck, true);
  // Compares the objects and not the names. Callers may hold pointers to parameters, and a
  // needless second parse would replace them.
  EXPECT_EQ(cmd->Params().Items(0), first);
}

// Dialect hooks: a marker right after '@' stays text; every rewritten marker is reported.
class TSkippingCommand : public TCRCommand {
  KESTRO_CLASS_META(TSkippingCommand, TCRCommand, TPlainCommandClass)
 public:
  // Answering true leaves the marker in the text and makes no parameter for it. The codes are
  // recorded first, so skipped markers appear in the list as well.
  bool SkipParamMarker(int32_t nextCode, int32_t previousCode) override {
    seen.push_back({nextCode, previousCode});
    return previousCode == lxAt;
  }
  // Called once the '?' has been written, so the builder's length already includes it.
  void AfterParamMarker(AnsiStringBuilder& builder, TParser& /*parser*/, TParamDesc* param) override {
    after.push_back(param->GetName() + "@" + std::to_string(builder.Length()));
  }
  std::vector<std::pair<int32_t, int32_t>> seen;
  std::vector<std::string> after;
};

TEST(CRAccessCommand, MarkerHooks) {
  auto cmd = TSkippingCommand::StaticClass()->Create();
  auto* skipping = static_cast<TSkippingCommand*>(cmd.get());
  cmd->SetSQL("SELECT @:a, (:b) FROM t");
  EXPECT_EQ(cmd->FinalSQL(), "SELECT @:a, (?) FROM t");
  EXPECT_EQ(ParamNames(cmd->Params()), (std::vector<std::string>{"b"}));
  // Each pair holds the lexem after the marker, then the one before it. The first marker follows
  // '@' and is skipped, the second follows '(' and is rewritten.
  EXPECT_EQ(skipping->seen, (std::vector<std::pair<int32_t, int32_t>>{{lcIdent, lxAt}, {lcIdent, lxLeftParen}}));
  // "SELECT @:a, (?" is 14 characters long. The skipped :a gets no call.
  EXPECT_EQ(skipping->after, (std::vector<std::string>{"b@14"}));
}

// ---- the base class's own answers ----------------------------------------------------------------

TEST(CRAccessCommand, BaseClassFunctions) {
  const TCRCommandClass* base = TCRCommand::StaticClass();
  EXPECT_EQ(MessageOf([&] { base->GetParserClass(); }), "The TCRCommand.GetParserClass function must be overriden");
  // A base command without a connection has no SQL information to parse with.
  TCRCommand cmd;
  // The error comes out of SetSQL because the text has a marker and so needs a parser.
  EXPECT_EQ(MessageOf([&] { cmd.SetSQL("SELECT :a"); }), "The TCRCommand.GetParserClass function must be overriden");
  EXPECT_EQ(base->GetSQLInfoClass(), TSQLInfo::StaticClass());
  EXPECT_EQ(base->GetParamDescClass(), TParamDesc::StaticClass());
  EXPECT_EQ(base->GetTableInfoClass(), TCRTableInfo::StaticClass());
  EXPECT_TRUE(base->IsAllowedArrayType(33));
  EXPECT_FALSE(base->IsAllowedArrayType(34));
  EXPECT_FALSE(cmd.GetFlag45());
  EXPECT_EQ(MessageOf([&] { cmd.RaiseNotSupported(); }), "Operation is not supported by the database");
}

TEST(CRAccessCommand, OwnSQLInformationWithoutAConnection) {
  auto cmd = NewCommand(true);
  TSQLInfo* info = cmd->GetSQLInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->Is<TReturningSQLInfo>());
  EXPECT_EQ(info->ParserClass(), TSQLParser::StaticClass());
  // The object is made on the first request and kept, so later calls give the same pointer.
  EXPECT_EQ(cmd->GetSQLInfo(), info);
}

TEST(CRAccessCommand, PropertyTable) {
  // Checks ids -1 to 102 and 1000 to 1002. Ids without a table row count as PropMode::None, so
  // both reading and writing them must raise.
  for (int32_t id = -1; id <= 1002; ++id) {
    if (id > 102 && id < 1000) continue;
    // A new command for each id keeps a property set in one round from changing the initial value
    // seen in another.
    auto fresh = NewCommand(false);
    const TPropRow* row = FindPropRow(id);
    const PropMode mode = row != nullptr ? row->Command : PropMode::None;
    const Variant sample = row != nullptr ? row->Sample : Variant(1);
    SCOPED_TRACE("id " + std::to_string(id));
    // SetIgnored and IgnoredConst belong here because writing them succeeds, even though the value
    // is dropped.
    const bool settable = mode == PropMode::Set || mode == PropMode::SetGet || mode == PropMode::SetIgnored ||
                          mode == PropMode::IgnoredConst;
    const bool gettable = mode == PropMode::Get || mode == PropMode::SetGet || mode == PropMode::IgnoredConst;
    const std::string getError = "Internal error in TCRCommand.GetProp.\r\nInvalid Prop: " + std::to_string(id);
    const std::string setError = "Internal error in TCRCommand.SetProp.\r\nInvalid Prop: " + std::to_string(id);

    Variant value;
    if (gettable) {
      ASSERT_TRUE(fresh->GetProp(id, value));
      // The variant type is checked apart from the value, so a property that changes its type is
      // noticed even if the two values compare as equal.
      EXPECT_EQ(value.VType(), row->Initial.VType());
      EXPECT_TRUE(value == row->Initial) << VarToStr(value);
    } else {
      EXPECT_EQ(MessageOf([&] { fresh->GetProp(id, value); }), getError);
    }
    if (settable) {
      EXPECT_TRUE(fresh->SetProp(id, sample));
    } else {
      EXPECT_EQ(MessageOf([&] { fresh->SetProp(id, sample); }), setError);
    }
    if (gettable) {
      ASSERT_TRUE(fresh->GetProp(id, value));
      // The second read tells the modes apart: only SetGet gives back the sample, while Get and
      // IgnoredConst still answer the initial value.
      const Variant& expected = mode == PropMode::SetGet ? sample : row->Initial;
      EXPECT_TRUE(value == expected) << VarToStr(value);
    }
  }
}

TEST(CRAccessCommand, SetOnlyPropertiesReachTheirFields) {
  auto cmd = NewCommand(false);
  for (int32_t id : {prAutoCommit, prEnableBCD, prEnableFMTBCD}) EXPECT_TRUE(cmd->SetProp(id, true));
  EXPECT_TRUE(cmd->SetProp(prBatchIters, 7));
  EXPECT_TRUE(cmd->SetProp(prBatchOffset, 3));
  EXPECT_TRUE(cmd->AutoCommit());
  EXPECT_TRUE(cmd->EnableBCD());
  EXPECT_TRUE(cmd->EnableFMTBCD());
  EXPECT_EQ(cmd->BatchIters(), 7);
  EXPECT_EQ(cmd->BatchOffset(), 3);
  // RowsProcessed is read only: setting it keeps nothing.
  cmd->SetRowsProcessed(4);
  // The write reports success but is dropped: the 4 from SetRowsProcessed is read back, not 9.
  EXPECT_TRUE(cmd->SetProp(prRowsProcessed, 9));
  Variant value;
  cmd->GetProp(prRowsProcessed, value);
  EXPECT_EQ(value.VType(), varInteger);
  EXPECT_EQ(value.AsInteger(), 4);
  // A new text resets the batch range and the counter.
  cmd->SetBatchCounter(5);
  cmd->SetSQL("SELECT 1");
  // The 7 rows and offset 3 set above fall back to 1 and 0, so an earlier batch range cannot carry
  // over to a new statement.
  EXPECT_EQ(cmd->BatchIters(), 1);
  EXPECT_EQ(cmd->BatchOffset(), 0);
  EXPECT_EQ(cmd->BatchCounter(), 0);
}

}  // namespace
}  // namespace kestro
