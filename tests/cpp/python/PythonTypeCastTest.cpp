// The addtypecast argument parser over a native object that keeps the rules as the
// connection and the cursor do, and the type objects' native side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PythonTestEnv.h"
#include "firebird/IBCDataTypeMap.h"
#include "platform/Exceptions.h"
#include "python/PythonBinary.h"
#include "python/PythonModule.h"
#include "python/PythonTypes.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using test::Eval;
using test::Exec;
using test::TakeError;

// Keeps its type-cast rules in a Firebird rule collection.
class TRuleKeeper : public TPythonDbObject {
 public:
  void AddTypeCast(Word typeCode, Word dataType, int32_t length) override {
    // Type rules carry an empty column name and column rules carry type code 0, so each recorded
    // rule shows which of the two calls made it.
    AddTypeCastRule(Rules, "", typeCode, dataType, length);
  }
  void AddTypeCastByName(const AnsiString& columnName, Word dataType, int32_t length) override {
    AddTypeCastRule(Rules, columnName, 0, dataType, length);
  }
  void ClearTypeCast() override { Rules.Clear(); }

  TIBCMapRules Rules;
};

// Holds the four fields that differ from rule to rule; RulesOf checks the shared ones itself.
struct TRule {
  std::string name;
  Word dbType;
  Word fieldType;
  int32_t length;
  bool operator==(const TRule&) const = default;
};

// Lets GoogleTest print readable rules when a comparison fails.
std::ostream& operator<<(std::ostream& out, const TRule& r) {
  return out << "{" << r.name << ", " << r.dbType << ", " << r.fieldType << ", " << r.length << "}";
}

std::vector<TRule> RulesOf(const TIBCMapRules& rules) {
  std::vector<TRule> result;
  for (int i = 0; i < rules.Count(); ++i) {
    const TCRMapRule* r = rules.GetItem(i);
    // What every addtypecast rule shares.
    EXPECT_EQ((std::vector<int32_t>{r->DBLengthMin, r->DBLengthMax, r->DBScaleMin, r->DBScaleMax, r->FieldScale}),
              (std::vector<int32_t>{-1, -1, -1, -1, -1}));
    EXPECT_TRUE(r->IgnoreErrors);
    EXPECT_EQ(r->Format, "");
    result.push_back({r->FieldName, r->DBType, r->FieldType, r->FieldLength});
  }
  return result;
}

// The args tuple of a Python expression giving a tuple.
TPyRef ArgsOf(const char* expression) {
  TPyRef args = Eval(expression);
  EXPECT_TRUE(args && PyTuple_Check(args.Get())) << expression;
  return args;
}

std::vector<TRule> NumberRules(Word fieldType, int32_t length) {
  std::vector<TRule> rules;
  // Steps through the type codes as consecutive numbers, one rule for each. The vectors are
  // compared in order, so fb.NUMBER has to add its rules by rising code.
  for (Word code = ibcBoolean; code <= ibcNumeric; ++code) rules.push_back({"", code, fieldType, length});
  return rules;
}

TEST(PythonTypeCast, ArgumentShapes) {
  // Builds a family object whose values hold one code the registry does not know and one key that
  // is no number, to see that the parser checks the contents and not just the object's type.
  Exec("odd = type(fb.NUMBER)()\nodd.values[999] = 'Odd'\nodd.values['x'] = 'X'\n");
  struct Case {
    const char* args;
    std::vector<TRule> rules;
    const char* error;  // nullptr: none
    const char* message;
  };
  const char* PE = "kestro.firebird.ProgrammingError";
  // The first argument picks columns or type codes, singly, as a list or tuple, or as a dictionary
  // that brings its own targets and makes a second argument irrelevant. An integer target means
  // text of that length, so ('COL', 20) gives dtString with 20, while a type gives length -1.
  // fb.ROWID succeeds without adding a rule. True is refused although it is an int, and 65536 +
  // 401 must fail because cut to 16 bits it would pass as 401.
  const Case cases[] = {
      {"(fb.NUMBER, str)", NumberRules(dtString, -1), nullptr, nullptr},
      {"(fb.NUMBER, 12)", NumberRules(dtString, 12), nullptr, nullptr},
      {"(fb.ROWID, str)", {}, nullptr, nullptr},
      {"('COL', 20)", {{"COL", 0, dtString, 20}}, nullptr, nullptr},
      {"('Col\\u00e9', int)", {{"Col\xc3\xa9", 0, dtInt64, -1}}, nullptr, nullptr},
      {"(403, float)", {{"", ibcInteger, dtFloat, -1}}, nullptr, nullptr},
      {"(411, datetime.datetime)", {{"", ibcTimestamp, dtSQLTimeStamp, -1}}, nullptr, nullptr},
      {"(409, datetime.date)", {{"", ibcDate, dtDate, -1}}, nullptr, nullptr},
      {"(401, bool)", {{"", ibcBoolean, dtBoolean, -1}}, nullptr, nullptr},
      {"([416, 'B'], fb.binary)", {{"", ibcBlob, dtBytes, -1}, {"B", 0, dtBytes, -1}}, nullptr, nullptr},
      {"((416,), bytes)", {{"", ibcBlob, dtBytes, -1}}, nullptr, nullptr},
      {"({'A': int, 'B': str},)", {{"A", 0, dtInt64, -1}, {"B", 0, dtString, -1}}, nullptr, nullptr},
      {"({412: 10}, 'ignored')", {{"", ibcChar, dtString, 10}}, nullptr, nullptr},
      {"({'A': None},)", {}, PE, "invalid python type"},
      {"({'A': str, 'B': 1.5},)", {{"A", 0, dtString, -1}}, PE, "invalid python type"},
      {"(401,)", {}, PE, "invalid python type"},
      {"(401, None)", {}, PE, "invalid python type"},
      {"(401, True)", {}, PE, "invalid python type"},
      {"(401, dict)", {}, PE, "invalid python type"},
      {"(401, 'str')", {}, PE, "invalid python type"},
      {"(401, 2 ** 40)", {}, PE, "invalid python type"},
      {"(999, str)", {}, PE, "invalid database type"},
      {"(65536 + 401, str)", {}, PE, "invalid database type"},
      {"(-1, str)", {}, PE, "invalid database type"},
      {"(odd, str)", {}, PE, "invalid database type"},
      {"((401, 'C', 1.5), str)", {{"", ibcBoolean, dtString, -1}, {"C", 0, dtString, -1}}, PE,
       "incorrect argument type"},
      {"(1.5, str)", {}, PE, "incorrect argument type"},
      {"(None, str)", {}, PE, "incorrect argument type"},
      {"(True, str)", {}, PE, "incorrect argument type"},
      {"({1.5: str},)", {}, PE, "incorrect argument type"},
      {"()", {}, PE, "incorrect number of arguments"},
      {"(401, str, 3)", {}, PE, "incorrect number of arguments"},
      // The rule collection refuses a name rule without a name.
      {"('', str)", {}, "kestro.firebird.IBCOperationalError", "Database type is not defined"},
  };
  for (const Case& c : cases) {
    // A new keeper for each case, since rules add up across calls.
    TRuleKeeper keeper;
    TPyRef args = ArgsOf(c.args);
    ASSERT_TRUE(args);
    TPyRef result(keeper.DoAddTypeCast(args.Get()));
    // Taken before the checks, as a Python error left pending would reach the next Eval.
    auto [type, message] = TakeError();
    if (c.error == nullptr) {
      EXPECT_EQ(result.Get(), Py_None) << c.args;
      EXPECT_EQ(type, "") << c.args << ": " << message;
    } else {
      EXPECT_FALSE(result) << c.args;
      EXPECT_EQ(type, c.error) << c.args;
      EXPECT_EQ(message, c.message) << c.args;
    }
    // Compared after failures too, because rules added before the faulty entry stay: (401, 'C',
    // 1.5) keeps those for 401 and C.
    EXPECT_EQ(RulesOf(keeper.Rules), c.rules) << c.args;
  }
}

TEST(PythonTypeCast, RulesAddUpAndClear) {
  TRuleKeeper keeper;
  // The temporary argument tuple lives until the end of the full expression, so it outlasts the
  // call that reads it.
  TPyRef first(keeper.DoAddTypeCast(ArgsOf("(fb.STRING, 30)").Get()));
  TPyRef second(keeper.DoAddTypeCast(ArgsOf("('NAME', str)").Get()));
  ASSERT_EQ(first.Get(), Py_None);
  ASSERT_EQ(second.Get(), Py_None);
  // One family call adds a rule for each of its three codes, all with length 30, and the second
  // call adds its column rule behind them.
  EXPECT_EQ(RulesOf(keeper.Rules), (std::vector<TRule>{{"", ibcChar, dtString, 30},
                                                        {"", ibcVarchar, dtString, 30},
                                                        {"", ibcText, dtString, 30},
                                                        {"NAME", 0, dtString, -1}}));
  TPyRef cleared(keeper.DoClearTypeCast());
  EXPECT_EQ(cleared.Get(), Py_None);
  EXPECT_EQ(keeper.Rules.Count(), 0);
}

TEST(PythonTypeCast, TheBaseObjectRefusesAsOperationalError) {
  TPythonDbObject object;
  // The arguments are valid, so the parser gets as far as the virtual method, whose native
  // exception is turned into a Python error. That gives IBCOperationalError, where faults in the
  // arguments give ProgrammingError.
  TPyRef added(object.DoAddTypeCast(ArgsOf("(fb.NUMBER, str)").Get()));
  EXPECT_FALSE(added);
  EXPECT_EQ(TakeError(), std::make_pair(std::string("kestro.firebird.IBCOperationalError"),
                                        std::string("The AddTypeCast procedure must be overriden")));
  // A column name goes through AddTypeCastByName, which the base object refuses with the same
  // error class.
  TPyRef named(object.DoAddTypeCast(ArgsOf("('A', str)").Get()));
  EXPECT_FALSE(named);
  EXPECT_EQ(TakeError().first, "kestro.firebird.IBCOperationalError");
  TPyRef cleared(object.DoClearTypeCast());
  EXPECT_FALSE(cleared);
  EXPECT_EQ(TakeError(), std::make_pair(std::string("kestro.firebird.IBCOperationalError"),
                                        std::string("The ClearTypeCast procedure must be overriden")));
}

TEST(PythonTypeCast, AHandlerCallableTakesTheError) {
  // The callable records the class and message it is given, so the test can tell what reached it.
  Exec("taken = []\ndef take(connection, cursor, cls, message): taken.append((cls, message))\n");
  TRuleKeeper keeper;
  TPyRef handler = Eval("take");
  keeper.ErrorHandler->SetHandler(handler.Get());
  TPyRef result(keeper.DoAddTypeCast(ArgsOf("(401,)").Get()));
  // Once a handler has taken the error the call counts as done: it returns None and leaves nothing
  // pending, but no rule is added either.
  EXPECT_EQ(result.Get(), Py_None);
  EXPECT_FALSE(PyErr_Occurred());
  // Compared inside Python, so the class passed to the handler must be the module's
  // ProgrammingError itself.
  TPyRef taken = Eval("taken == [(fb.ProgrammingError, 'invalid python type')]");
  EXPECT_EQ(taken.Get(), Py_True);
  EXPECT_EQ(keeper.Rules.Count(), 0);
}

// ---- The type objects' native side -------------------------------------------------------

TEST(PythonTypeObjects, ClassifiedAsTheModulesKinds) {
  Exec("class SubBinary(fb.binary): pass\n");
  struct Case {
    const char* expression;
    TPythonType kind;
  };
  // A Python subclass of binary keeps the kind of its base, and a NaN made by calling the type is
  // classified like the module's own.
  const Case cases[] = {
      {"fb.Binary(b'x')", ptBinary}, {"SubBinary(b'x')", ptBinary}, {"fb.NUMBER", ptDbType},
      {"fb.ROWID", ptDbType},        {"fb.NaN", ptNaN},             {"type(fb.NaN)()", ptNaN},
      {"fb.Infinity", ptInfinity},   {"-fb.Infinity", ptNegInfinity},
  };
  for (const Case& c : cases) {
    TPyRef value = Eval(c.expression);
    ASSERT_TRUE(value) << c.expression;
    EXPECT_EQ(GetPythonType(value.Get()), c.kind) << c.expression;
  }
  EXPECT_EQ(GetPythonTypeOfType(TypeRecordOf(PythonModuleType->SpecificType)), ptSpecific);
  EXPECT_EQ(GetPythonTypeOfType(TypeRecordOf(PythonModuleType->BinaryType)), ptBinary);
  // Compares addresses: negating Infinity gives the one object the module holds, not a new one.
  EXPECT_EQ(PythonModule->NegInfinityObject, Eval("-fb.Infinity").Get());
}

TEST(PythonTypeObjects, TypeRecords) {
  struct Case {
    // A reference to the owning pointer, so the table leaves ownership with PythonModuleType.
    const std::unique_ptr<TPythonObjectType>& type;
    const char* name;
    Py_ssize_t size;
  };
  // The sizes follow from the instance structs, so a field added to one of them changes its number
  // here. The 16 bytes of the last three are a bare object header on a 64-bit build, with no
  // fields behind it.
  const Case cases[] = {
      {PythonModuleType->BinaryType, "kestro.firebird.binary", 32},
      {PythonModuleType->DbTypesType, "kestro.firebird.dbtype", 32},
      {PythonModuleType->SpecificType, "kestro.firebird.specific", 408},
      {PythonModuleType->NaNType, "kestro.firebird.NaN", 16},
      {PythonModuleType->InfinityType, "kestro.firebird.Infinity", 16},
      {PythonModuleType->NegInfinityType, "kestro.firebird.-Infinity", 16},
  };
  for (const Case& c : cases) {
    PyTypeObject* record = TypeRecordOf(c.type);
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_STREQ(record->tp_name, c.name);
    EXPECT_EQ(record->tp_basicsize, c.size) << c.name;
    EXPECT_EQ(record->tp_flags & 0x40400u, 0x40400u) << c.name;
    // The way back from a record to the type object that owns it must hold for each type in the
    // table.
    EXPECT_EQ(TPythonObjectType::FromTypeObject(record), c.type.get()) << c.name;
  }
  // The specific type makes no instances and is no module attribute.
  PyObject* specific = reinterpret_cast<PyObject*>(TypeRecordOf(PythonModuleType->SpecificType));
  EXPECT_EQ(PyObject_CallNoArgs(specific), nullptr);
  EXPECT_EQ(TakeError().first, "TypeError");
  EXPECT_EQ(test::ModuleAttr("specific"), nullptr);
  // The Binary function is the last module function.
  const PyMethodDef* methods = PythonModuleType->MethodTable();
  // MethodCount leaves out the terminator, so the last real entry is at count minus one.
  EXPECT_STREQ(methods[PythonModuleType->MethodCount() - 1].ml_name, "Binary");
}

TEST(PythonTypeObjects, ABinaryValueRecord) {
  // The zero byte in the middle shows that the value is kept by length: three bytes, where reading
  // up to the zero would give one.
  TPyRef binary = Eval("fb.Binary('a\\x00b')");
  const Py_buffer* value = BinaryValueOf(binary.Get());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(value->buf), static_cast<size_t>(value->len)),
            std::string("a\0b", 3));
  EXPECT_EQ((std::vector<Py_ssize_t>{value->itemsize, value->readonly, value->ndim}),
            (std::vector<Py_ssize_t>{1, 1, 1}));
  // The text was encoded into a bytes object, and the buffer's obj field refers to it.
  EXPECT_TRUE(PyBytes_CheckExact(value->obj));
  // The native object behind it points back.
  TPythonObject* native = NativeObjectOf(binary.Get());
  ASSERT_NE(native, nullptr);
  EXPECT_TRUE(native->Is<TPythonBinary>());
  EXPECT_EQ(native->PyObj, binary.Get());
  // A failed assignment leaves no value record.
  EXPECT_EQ(SetBinaryValue(binary.Get(), Py_None), -1);
  EXPECT_EQ(TakeError().first, "TypeError");
  EXPECT_EQ(BinaryValueOf(binary.Get()), nullptr);
}

TEST(PythonTypeObjects, AFamilyCodeTheRegistryDoesNotKnow) {
  PyTypeObject* type = TypeRecordOf(PythonModuleType->DbTypesType);
  try {
    // ibcInteger is known and 999 is not, and one unknown code is enough to refuse the whole
    // family.
    NewDbTypesObject(type, "ODD", {ibcInteger, 999}, DBTypeInfos());
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "cannot find type info for 999");
  }
  // The failure is native only; the Python error indicator stays clear.
  EXPECT_FALSE(PyErr_Occurred());
  TPyRef made = NewDbTypesObject(type, "SOME", {ibcInteger, ibcChar}, DBTypeInfos());
  auto* object = reinterpret_cast<TPyDbTypesObject*>(made.Get());
  EXPECT_STREQ(object->Name, "SOME");
  TPyRef text(PyObject_Str(made.Get()));
  // The object prints as a dictionary from code to display name, in the order the codes were
  // given.
  EXPECT_STREQ(PyUnicode_AsUTF8(text.Get()), "{403: 'Integer', 412: 'Char'}");
}

}  // namespace
}  // namespace kestro
