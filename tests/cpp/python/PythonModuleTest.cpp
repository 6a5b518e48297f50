// The module's start-up, texts, format settings, type maps and error handler, in an
// embedded interpreter.
#include <gtest/gtest.h>

#include <functional>

#include "PythonTestEnv.h"
#include "core/CRTypes.h"
#include "platform/FormatSettings.h"
#include "platform/StrUtils.h"
#include "python/PythonConnectionPool.h"
#include "python/PythonFirebirdModule.h"
#include "typemap/CRDataTypeMap.h"

// Checks the module that the test environment started, from its import record to its error
// handler, in one interpreter shared by the tests. The globals PythonModuleType and PythonModule
// are the state they depend on, so a test that makes a second module or changes a pool setting
// puts things back before it ends. The type maps are compared between the Firebird class and the
// generic one it builds on. Errors are raised through a handler and then read back from Python's
// error state.
extern "C" PyObject* PyInit_firebird();

namespace kestro {
namespace {

using test::Eval;
using test::ModuleAttr;
using test::TakeError;

TEST(PythonModuleStartUp, FailedReadyIsImportErrorAndTheNextImportStartsAgain) {
  // Both imports took place when the environment started; the test only reads what was recorded
  // then.
  const auto& record = test::StartUpRecord();
  EXPECT_EQ(record.FailedImportType, "ImportError");
  EXPECT_EQ(record.FailedImportMessage, "`connection` type object initialization failed");
  EXPECT_TRUE(record.SecondImportSucceeded);
  ASSERT_NE(PythonModuleType, nullptr);
  EXPECT_TRUE(PythonModuleType->Is<TPythonFirebirdModuleType>());
  ASSERT_NE(PythonModule, nullptr);
  EXPECT_TRUE(PythonModule->Is<TPythonFirebirdModule>());
  // The native object points back to the Python module it belongs to, so this ties the current
  // module to the one that was imported.
  EXPECT_EQ(PythonModule->PyObj, test::FirebirdModule());
}

TEST(PythonModuleStartUp, DefaultFormatSettingsAreTheModules) {
  const TFormatSettings& s = DefaultFormatSettings();
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.ThousandSeparator, ' ');
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(ModuleFormatSettings().ShortDateFormat, "yyyy-mm-dd");
}

TEST(PythonModuleStartUp, ModuleNameAndDoc) {
  TPyRef name = Eval("fb.__name__");
  EXPECT_STREQ(PyUnicode_AsUTF8(name.Get()), "firebird");
  TPyRef doc = Eval("fb.__doc__");
  // The version is written out in the expected text, so this test has to change together with the
  // module's version.
  AnsiString expected = "Kestro Lumora for Firebird\r\n\r\n" + ModuleDocText() +
                        "\r\n\r\nVersion: 1.3.0\r\n\r\nHomepage:\r\n    " +
                        TPythonFirebirdModuleInfo::StaticClass()->GetHomePage();
  EXPECT_EQ(PyUnicode_AsUTF8(doc.Get()), expected);
  EXPECT_EQ(TPythonFirebirdModuleInfo::StaticClass()->GetProductPath(), "python/firebird");
}

TEST(PythonModuleStartUp, ASecondInitMakesANewModuleOverTheSameTypes) {
  // Kept from before the second init, to tell what is shared from what is made anew.
  TPythonModuleType* types = PythonModuleType;
  TPythonModule* current = PythonModule;
  TPyRef again(PyInit_firebird());
  ASSERT_TRUE(again);
  // The type objects are made once and stay; only the module object over them is new and becomes
  // the current one.
  EXPECT_EQ(PythonModuleType, types);
  EXPECT_NE(PythonModule, current);
  EXPECT_NE(again.Get(), test::FirebirdModule());
  TPyRef first(PyObject_GetAttrString(test::FirebirdModule(), "Error"));
  TPyRef second(PyObject_GetAttrString(again.Get(), "Error"));
  // The same class object in both modules, so an except clause naming the first module's Error
  // also catches errors of the second.
  EXPECT_EQ(first.Get(), second.Get());
  // Its m_free frees only its own native module object; the first one is current again.
  // (its functions refer back to it: the collector frees it).
  again.Reset();
  test::Exec("import gc; gc.collect()");
  EXPECT_EQ(PythonModule, current);
}

TEST(PythonModuleStartUp, ConnectionPoolingIsTheSettingsObjectsNativeObject) {
  TPythonConnectionPooling* pooling = PythonModule->GetConnectionPooling();
  ASSERT_NE(pooling, nullptr);
  // Compares identity, not equality: a copy of the settings object would not carry Python's
  // changes to the native side.
  EXPECT_EQ(pooling->PyObj, ModuleAttr("connection_pool"));
  // What Python sets is what the module's pooling holds.
  test::Exec("fb.connection_pool.enabled = True");
  EXPECT_TRUE(pooling->Enabled);
  // Turned off again because the settings belong to the shared module and would carry over to
  // later tests.
  test::Exec("fb.connection_pool.enabled = False");
  EXPECT_FALSE(pooling->Enabled);
}

// ---- Type maps ----------------------------------------------------------------------------

TEST(PythonModuleTypeMap, PythonToDataType) {
  // The maps are asked through the class objects, so no module instance takes part.
  const TPythonModuleMeta* fb = TPythonFirebirdModule::StaticClass();
  const TPythonModuleMeta* base = TPythonModule::StaticClass();
  struct Case {
    TPythonType kind;
    int32_t size;
    Word firebird;
    Word generic;
  };
  // The size matters for text: 65535 is the last that stays dtString, and 65536 becomes dtMemo.
  // The two maps differ only for ptBinary, dtBytes for Firebird and dtBlob for the generic module.
  // A kind without a data type gives 0.
  const Case cases[] = {
      {ptLong, 0, dtInt64, dtInt64},          {ptFloat, 0, dtFloat, dtFloat},
      {ptUnicode, 65535, dtString, dtString}, {ptUnicode, 65536, dtMemo, dtMemo},
      {ptBytes, 10, dtBytes, dtBytes},        {ptBinary, 10, dtBytes, dtBlob},
      {ptDate, 0, dtDate, dtDate},            {ptTime, 0, dtTime, dtTime},
      {ptDateTime, 0, dtSQLTimeStamp, dtSQLTimeStamp}, {ptBool, 0, dtBoolean, dtBoolean},
      {ptNone, 0, 0, 0},                      {ptDict, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Preset to 99, so the check for 0 proves that the call wrote it.
    Word subType = 99;
    EXPECT_EQ(fb->PythonToDataType(c.kind, c.size, subType), c.firebird) << TypeDisplayName(c.kind) << c.size;
    EXPECT_EQ(subType, 0);
    EXPECT_EQ(base->PythonToDataType(c.kind, c.size, subType), c.generic) << TypeDisplayName(c.kind);
  }
}

TEST(PythonModuleTypeMap, DataTypeToPython) {
  const TPythonModuleMeta* fb = TPythonFirebirdModule::StaticClass();
  const TPythonModuleMeta* base = TPythonModule::StaticClass();
  struct Case {
    Word code;
    TPythonType firebird;
    TPythonType generic;
  };
  // Plain numbers, chosen mostly at the ends of runs of codes and just outside them: 408 and 417
  // enclose the Firebird codes and are unknown to both maps. The generic map knows none of 409,
  // 410, 411 and 416. Codes 251 and 252, the module's own time types, both come back as ptTime.
  const Case cases[] = {
      {0, ptUnknown, ptUnknown},     {1, ptUnicode, ptUnicode},     {6, ptUnicode, ptUnicode},
      {7, ptLong, ptLong},           {14, ptLong, ptLong},          {15, ptFloat, ptFloat},
      {20, ptFloat, ptFloat},        {21, ptDate, ptDate},          {22, ptTime, ptTime},
      {23, ptDateTime, ptDateTime},  {25, ptDateTime, ptDateTime},  {26, ptBool, ptBool},
      {27, ptBytes, ptBytes},        {30, ptBytes, ptBytes},        {31, ptBinary, ptBinary},
      {32, ptUnicode, ptUnicode},    {33, ptUnicode, ptUnicode},    {34, ptUnknown, ptUnknown},
      {35, ptSpecific, ptSpecific},  {38, ptSpecific, ptSpecific},  {39, ptUnicode, ptUnicode},
      {40, ptSpecific, ptSpecific},  {41, ptSpecific, ptSpecific},  {42, ptUnknown, ptUnknown},
      {250, ptUnknown, ptUnknown},   {251, ptTime, ptTime},         {252, ptTime, ptTime},
      {253, ptUnknown, ptUnknown},   {408, ptUnknown, ptUnknown},   {409, ptDate, ptUnknown},
      {410, ptTime, ptUnknown},      {411, ptDateTime, ptUnknown},  {416, ptBytes, ptUnknown},
      {417, ptUnknown, ptUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fb->DataTypeToPython(c.code), c.firebird) << c.code;
    EXPECT_EQ(base->DataTypeToPython(c.code), c.generic) << c.code;
  }
  EXPECT_EQ(fb->TimeDataType(), dtTime);
  Word subType = 99;
  // The type object int is no specific type, so the result is 0 and the subtype is cleared as
  // well.
  EXPECT_EQ(fb->SpecificToDataType(reinterpret_cast<PyObject*>(&PyLong_Type), subType), 0);
  EXPECT_EQ(subType, 0);
}

// ---- Error handler ------------------------------------------------------------------------

TEST(PythonErrorHandler, ClassesByNameWithThePrefixFirst) {
  TPythonErrorType* errors = PythonModuleType->Errors();
  EXPECT_EQ(errors->GetPrefix(), "IBC");
  EXPECT_EQ(errors->Count(), 11);
  // Case is ignored, and the name is taken as it stands: the plain class is found here, not the
  // one with the prefix. Trying the prefix first is left to the handler.
  EXPECT_EQ(errors->FindClass("operationalerror"), ModuleAttr("OperationalError"));
  EXPECT_EQ(errors->FindClass("IBCOPERATIONALERROR"), ModuleAttr("IBCOperationalError"));
  EXPECT_EQ(errors->FindClass("NoSuch"), nullptr);
  // One past the last class, and below -1 before the first: an index out of range gives nothing
  // instead of reading outside the list.
  EXPECT_EQ(errors->GetClass(11), nullptr);
  EXPECT_EQ(errors->GetClassName(-1), "");
  // Sorted by name, case ignored.
  for (int i = 1; i < errors->Count(); ++i) EXPECT_LT(CompareText(errors->GetClassName(i - 1), errors->GetClassName(i)), 0);

  struct Case {
    const char* name;
    const char* raised;
    const char* message;
  };
  // "OperationalError" raises IBCOperationalError because the prefixed name is tried first, while
  // "ProgrammingError" ends at the plain class. ImportError appears in two roles: asked for by
  // name it keeps the message "lost", and for an unknown name it replaces the message with one
  // that names the class.
  const Case cases[] = {
      {"operationalerror", "kestro.firebird.IBCOperationalError", "lost"},
      {"OperationalError", "kestro.firebird.IBCOperationalError", "lost"},
      {"ProgrammingError", "kestro.firebird.ProgrammingError", "lost"},
      {"interfaceerror", "kestro.firebird.InterfaceError", "lost"},
      {"importerror", "ImportError", "lost"},
      {"NoSuchError", "ImportError", "exception class \"NoSuchError\" does not exist"},
  };
  for (const Case& c : cases) {
    PythonModule->ErrorHandler->RaiseErrorByName(c.name, "lost");
    auto [type, message] = TakeError();
    EXPECT_EQ(type, c.raised) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

TEST(PythonErrorHandler, NativeErrorsCarryTheirCode) {
  struct Case {
    const char* name;
    // A callable for each row, since the rows pass different C++ exception types and the code is
    // taken only from an ECRError.
    std::function<void()> raise;
    const char* raised;
    const char* code;  // nullptr: no error_code attribute
  };
  auto handler = PythonModule->ErrorHandler.get();
  const Case cases[] = {
      {"CRError", [&] { handler->RaiseFromException("OperationalError", ECRError(-902, "unavailable")); },
       "kestro.firebird.IBCOperationalError", "-902"},
      {"plain", [&] { handler->RaiseFromException("ProgrammingError", EConvertError("unavailable")); },
       "kestro.firebird.ProgrammingError", nullptr},
      {"unknown class", [&] { handler->RaiseFromException("Nope", ECRError(1, "unavailable")); }, "ImportError",
       nullptr},
  };
  for (const Case& c : cases) {
    c.raise();
    PyObject *type, *value, *traceback;
    // Fetch clears the pending error and hands over three references. Normalizing makes value a
    // real exception instance, on which error_code can be looked up. It may replace the pointers,
    // so they get their owners only afterwards.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    TPyRef t(type), v(value), tb(traceback);
    ASSERT_TRUE(t) << c.name;
    EXPECT_EQ(test::ClassName(type), c.raised) << c.name;
    TPyRef code(PyObject_GetAttrString(value, "error_code"));
    if (c.code == nullptr) {
      EXPECT_FALSE(code) << c.name;
      // The failed lookup left an AttributeError pending, which would disturb the next row.
      PyErr_Clear();
    } else {
      // The code is a Python text, "-902", not an int.
      ASSERT_TRUE(code && PyUnicode_Check(code.Get())) << c.name;
      EXPECT_STREQ(PyUnicode_AsUTF8(code.Get()), c.code);
    }
  }
  // A message that is not UTF-8: the class is raised with the text made valid.
  handler->RaiseFromException("DataError", ECRError(5, "bad \xff byte"));
  auto [type, message] = TakeError();
  EXPECT_EQ(type, "kestro.firebird.DataError");
  // The byte 0xff is replaced by U+FFFD, so the message can still become a Python string and the
  // right class is raised.
  EXPECT_EQ(message, "bad \xef\xbf\xbd byte");
}

TEST(PythonErrorHandler, AHandlerCallableReceivesTheErrorInstead) {
  test::Exec("seen = []\ndef on_error(connection, cursor, cls, message): seen.append((connection, cursor, cls, message))\n");
  // A handler of its own, so the callable never gets into the module's shared handler.
  TPythonErrorHandler handler(PythonModule);
  TPyRef callable = Eval("on_error");
  handler.SetHandler(callable.Get());
  EXPECT_EQ(handler.Handler(), callable.Get());
  handler.RaiseErrorByName("ProgrammingError", "bad argument");
  // The callable takes the place of the raise: after it has run, no Python error is pending.
  EXPECT_FALSE(PyErr_Occurred());
  // This handler belongs to no connection or cursor, so both arrive as None, followed by the class
  // object and the message.
  TPyRef seen = Eval("seen == [(None, None, fb.ProgrammingError, 'bad argument')]");
  EXPECT_EQ(seen.Get(), Py_True);
  // None switches the callable off, and the next error is raised in Python again.
  handler.SetHandler(Py_None);
  EXPECT_EQ(handler.Handler(), Py_None);
  // Takes the class object itself, so no name is looked up and no prefix is tried.
  handler.RaiseError(ModuleAttr("Warning"), "direct");
  EXPECT_EQ(TakeError(), std::make_pair(std::string("kestro.firebird.Warning"), std::string("direct")));
}

}  // namespace
}  // namespace kestro
