// Value classification, the sequence wrapper and the type records, in an embedded
// interpreter.
#include <gtest/gtest.h>

#include "PythonTestEnv.h"
#include "platform/Exceptions.h"
#include "python/PythonInterBaseConnection.h"
#include "python/PythonCursor.h"
#include "python/PythonModule.h"
#include "python/PythonObjects.h"

namespace kestro {
namespace {

using test::Eval;
using test::Exec;

// ---- Classification -----------------------------------------------------------------------

TEST(PythonClassification, ObjectsByKind) {
  // These definitions go into the interpreter's shared globals, so the expressions below can name
  // them and they stay there after the test ends.
  Exec("class SubInt(int): pass\n"
       "class Plain: pass\n"
       "class Callable:\n    def __call__(self): pass\n"
       "def function(): pass\n"
       "def generator():\n    yield 1\n");
  struct Case {
    const char* expression;
    TPythonType kind;
  };
  // Python's own subclassing makes the order of checks matter: True is also an int and a datetime
  // is also a date, so a classifier that asked for the base first would answer ptLong and ptDate.
  // In the same way int is callable yet must come out as ptType, and a generator must come out as
  // ptIterator. SubInt(3) shows that subclasses of int still count as ptLong.
  const Case cases[] = {
      {"None", ptNone},
      {"True", ptBool},
      {"False", ptBool},
      {"1", ptLong},
      {"SubInt(3)", ptLong},
      {"1.5", ptFloat},
      {"'text'", ptUnicode},
      {"b'bytes'", ptBytes},
      {"bytearray(b'x')", ptUnknown},
      {"(1, 2)", ptTuple},
      {"[1]", ptList},
      {"{'a': 1}", ptDict},
      {"array.array('i', [1])", ptArray},
      {"datetime.datetime(2020, 1, 2, 3, 4)", ptDateTime},
      {"datetime.date(2020, 1, 2)", ptDate},
      {"datetime.time(1, 2)", ptTime},
      {"int", ptType},
      {"generator()", ptIterator},
      {"iter([1])", ptIterator},
      {"function", ptCallable},
      {"len", ptCallable},
      {"Callable()", ptCallable},
      {"Plain()", ptUnknown},
      {"fb.Error('x')", ptUnknown},
  };
  for (const Case& c : cases) {
    TPyRef value = Eval(c.expression);
    // Eval gives an empty reference after a Python error, and a null object classifies as
    // ptUnknown, so stopping here keeps a broken expression from being compared as if it had a
    // kind.
    ASSERT_TRUE(value) << c.expression;
    EXPECT_EQ(GetPythonType(value.Get()), c.kind) << c.expression;
  }
  EXPECT_EQ(GetPythonType(nullptr), ptUnknown);
}

TEST(PythonClassification, TypesByKind) {
  struct Case {
    const char* expression;
    TPythonType kind;
  };
  // The question here is what kind the instances of a type have, so int answers ptLong, while the
  // object test above gives ptType for the same expression.
  const Case cases[] = {
      {"bool", ptBool}, {"int", ptLong}, {"str", ptUnicode}, {"datetime.datetime", ptDateTime},
      {"datetime.date", ptDate}, {"type", ptType}, {"array.array", ptArray},
      {"type(iter(()))", ptIterator}, {"object", ptUnknown},
      {"type(len)", ptUnknown},  // a function's type is not itself callable by this test
  };
  for (const Case& c : cases) {
    TPyRef value = Eval(c.expression);
    ASSERT_TRUE(value && PyType_Check(value.Get())) << c.expression;
    // The cast is valid because PyType_Check has just held for this value.
    EXPECT_EQ(GetPythonTypeOfType(reinterpret_cast<PyTypeObject*>(value.Get())), c.kind) << c.expression;
  }
  EXPECT_EQ(GetPythonTypeOfType(nullptr), ptUnknown);
}

TEST(PythonClassification, DisplayNames) {
  EXPECT_STREQ(TypeDisplayName(ptUnknown), "Unknown");
  EXPECT_STREQ(TypeDisplayName(ptUnicode), "Unicode");
  EXPECT_STREQ(TypeDisplayName(ptArray), "array.array");
  EXPECT_STREQ(TypeDisplayName(ptNegInfinity), "-Infinity");
  EXPECT_STREQ(TypeDisplayName(ptObject), "Object");
}

TEST(PythonTexts, ObjectToText) {
  struct Case {
    const char* expression;
    const char* text;
  };
  const Case cases[] = {
      {"'abc'", "abc"}, {"'\\u00e9'", "\xc3\xa9"}, {"b'ab\\x00cd'", "ab"}, {"None", ""}, {"12", ""},
  };
  for (const Case& c : cases) {
    TPyRef value = Eval(c.expression);
    EXPECT_EQ(PyObjectToText(value.Get()), c.text) << c.expression;
  }
  EXPECT_EQ(PyObjectToText(nullptr), "");
  // A lone surrogate has no UTF-8 form, so the conversion cannot succeed and the text is empty.
  TPyRef surrogate = Eval("'\\ud800'");
  EXPECT_EQ(PyObjectToText(surrogate.Get()), "");
  // Drops an error the refused encoding may have left pending, which would otherwise disturb the
  // next Python call.
  PyErr_Clear();
  TPyRef args = Eval("(1, 2)");
  TPyRef kwargs = Eval("{'a': 1}");
  // Two positional values and one keyword make 3; None in place of the tuple and a null dictionary
  // add nothing.
  EXPECT_EQ(PyArgCount(args.Get(), kwargs.Get()), 3);
  EXPECT_EQ(PyArgCount(Py_None, nullptr), 0);
}

// ---- Sequences ----------------------------------------------------------------------------

std::vector<std::string> Items(TPythonSequence& s) {
  // Flattens a sequence into printable entries so that a whole case can be compared at once. An
  // entry with a text key reads "b=1"; a key that comes back empty, as for the integer key 4,
  // leaves just the repr of the value.
  std::vector<std::string> out;
  for (Py_ssize_t i = 0; i < s.Count; ++i) {
    AnsiString key;
    PyObject* item = s.GetItemAndKey(i, key);
    // The item itself is used as a borrowed pointer and never released here; the new repr is what
    // this function owns.
    TPyRef text(item != nullptr ? PyObject_Repr(item) : nullptr);
    std::string repr = text ? PyUnicode_AsUTF8(text.Get()) : "<null>";
    out.push_back(key.empty() ? repr : key + "=" + repr);
  }
  return out;
}

TEST(PythonSequence, ReadsEveryKind) {
  Exec("def numbers():\n    yield 1\n    yield 'two'\n");
  struct Case {
    const char* expression;
    TPythonType kind;
    std::vector<std::string> items;
  };
  // Values that are no container become a sequence of one: 7, None and also 'text', which is not
  // split into characters. The dictionary keeps insertion order, takes both str and bytes keys as
  // names, and yields its values as items.
  const Case cases[] = {
      {"(1, 'a')", ptTuple, {"1", "'a'"}},
      {"[None, 2.5]", ptList, {"None", "2.5"}},
      {"array.array('i', [1, 2])", ptArray, {"1", "2"}},
      {"numbers()", ptIterator, {"1", "'two'"}},
      {"{'b': 1, 'a': 2, b'c': 3, 4: 5}", ptDict, {"b=1", "a=2", "c=3", "5"}},
      {"7", ptLong, {"7"}},
      {"'text'", ptUnicode, {"'text'"}},
      {"None", ptNone, {"None"}},
      {"()", ptTuple, {}},
  };
  for (const Case& c : cases) {
    TPyRef value = Eval(c.expression);
    // The constructor already knows the count, even for the generator, because it reads the source
    // to its end at once.
    TPythonSequence s(value.Get());
    EXPECT_EQ(s.Kind, c.kind) << c.expression;
    EXPECT_EQ(s.Count, static_cast<Py_ssize_t>(c.items.size())) << c.expression;
    EXPECT_EQ(Items(s), c.items) << c.expression;
    // Width and Position belong to building a sequence, so wrapping an existing value leaves both
    // at zero.
    EXPECT_EQ(s.Width, 0);
    EXPECT_EQ(s.Position, 0);
  }
}

TEST(PythonSequence, ArrayItemsArePythonInts) {
  TPyRef value = Eval("array.array('i', [1, 2])");
  TPythonSequence s(value.Get());
  ASSERT_EQ(s.Count, 2);
  // An array stores machine integers, so the items have to be turned into real int objects before
  // they can be handed out.
  EXPECT_TRUE(PyLong_CheckExact(s.GetItem(0)));
  EXPECT_EQ(PyLong_AsLong(s.GetItem(1)), 2);
  // One past the end answers null instead of throwing.
  EXPECT_EQ(s.GetItem(2), nullptr);
}

TEST(PythonSequence, AGeneratorIsDrained) {
  // The generator is bound to a name so that the same object can still be asked for values after
  // the sequence is gone.
  Exec("def three():\n    yield from range(3)\ngen = three()\n");
  TPyRef gen = Eval("gen");
  {
    TPythonSequence s(gen.Get());
    EXPECT_EQ(s.Count, 3);
  }
  TPyRef rest = Eval("list(gen)");
  // All three values went into the sequence, so nothing is left for list(gen).
  EXPECT_EQ(PyList_Size(rest.Get()), 0);
}

TEST(PythonSequence, AFailingIteratorIsANativeError) {
  Exec("def broken():\n    yield 1\n    raise KeyError('gone')\n");
  TPyRef gen = Eval("broken()");
  // The generator yields 1 before it raises, so the failure comes in the middle of draining. The
  // constructor reports it as a native exception and clears the Python error, so a caller has one
  // error to handle, not two.
  EXPECT_THROW(TPythonSequence s(gen.Get()), Exception);
  EXPECT_FALSE(PyErr_Occurred());
}

TEST(PythonSequence, ANothingHasNoItems) {
  // A null source differs from None: None is a sequence of one item, null has no items and no
  // kind.
  TPythonSequence s(nullptr);
  EXPECT_EQ(s.Kind, ptUnknown);
  EXPECT_EQ(s.Count, 0);
}

TEST(PythonSequence, CreateNewRowsAndWidths) {
  struct Case {
    TPythonType kind;
    Py_ssize_t count, width;
    const char* repr;
  };
  // Count is raised to at least 1 and width to at least 0: a list asked for with -1 becomes
  // [None], and a width of -3 gives a plain None entry instead of a row. A dictionary starts empty
  // whatever the count.
  const Case cases[] = {
      {ptTuple, 0, 0, "(None,)"},
      {ptList, -1, 0, "[None]"},
      {ptList, 2, 0, "[None, None]"},
      {ptTuple, 2, 1, "((None,), (None,))"},
      {ptList, 1, -3, "[None]"},
      {ptDict, 5, 2, "{}"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TPythonSequence> made = TPythonSequence::CreateNew(c.kind, c.count, c.width);
    TPythonSequence& s = *made;
    // tuple rows print their unset entries as NULL; only None rows are asked here
    if (c.width < 1 || c.kind == ptDict) {
      TPyRef repr(PyObject_Repr(s.Items.Get()));
      EXPECT_STREQ(PyUnicode_AsUTF8(repr.Get()), c.repr) << c.repr;
    }
    EXPECT_EQ(s.Kind, c.kind);
    // For the dictionary case this is 5 although it holds no entries, so Count here tells the size
    // asked for, not the size filled.
    EXPECT_EQ(s.Count, std::max<Py_ssize_t>(c.count, 1));
    EXPECT_EQ(s.Width, std::max<Py_ssize_t>(c.width, 0));
    EXPECT_EQ(s.Position, 0);
  }
  for (TPythonType kind : {ptNone, ptLong, ptArray, ptIterator}) {
    // A try block is used instead of EXPECT_THROW because the message is compared too; ADD_FAILURE
    // is reached when CreateNew returns for a kind it cannot build.
    try {
      TPythonSequence::CreateNew(kind, 1, 0);
      ADD_FAILURE() << TypeDisplayName(kind);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "unsupported seqence type");
    }
  }
}

TEST(PythonSequence, Stores) {
  // A tuple has a fixed size, so Append fills the slot at Position and moves on: slot 0, then slot
  // 1. The new references are passed straight in and the test keeps none to release.
  TPythonSequence tuple(ptTuple, 2, 0);
  tuple.Append(PyLong_FromLong(1));
  tuple.Append(PyUnicode_FromString("x"));
  EXPECT_EQ(tuple.Position, 2);
  TPyRef repr(PyObject_Repr(tuple.Items.Get()));
  EXPECT_STREQ(PyUnicode_AsUTF8(repr.Get()), "(1, 'x')");
  // With Position at 2 and two slots there is no room left, and the item is refused with an
  // exception.
  try {
    tuple.Append(PyLong_FromLong(3));
    ADD_FAILURE() << "a third item fits no tuple of two";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "cannot add an item to the tuple");
  }

  // A list grows instead: the None made by the constructor stays in front, and Append adds behind
  // it, giving [None, 5] with Position at 1.
  TPythonSequence list(ptList, 1, 0);
  list.Append(PyLong_FromLong(5));
  EXPECT_EQ(list.Position, 1);
  repr.Reset(PyObject_Repr(list.Items.Get()));
  EXPECT_STREQ(PyUnicode_AsUTF8(repr.Get()), "[None, 5]");

  // With a width the entries are tuples addressed by row and column. The value r * 10 + c shows
  // where each one landed, so row 1, column 0 must read 10. Position counts single stores, so two
  // rows of two end at 4.
  TPythonSequence rows(ptList, 2, 2);
  for (Py_ssize_t r = 0; r < 2; ++r) {
    for (Py_ssize_t c = 0; c < 2; ++c) rows.SetItem(r, c, PyLong_FromSsize_t(r * 10 + c));
  }
  EXPECT_EQ(rows.Position, 4);
  repr.Reset(PyObject_Repr(rows.Items.Get()));
  EXPECT_STREQ(PyUnicode_AsUTF8(repr.Get()), "[(0, 1), (10, 11)]");

  TPythonSequence dict(ptDict, 1, 0);
  dict.Append(PyLong_FromLong(1));  // ignored
  EXPECT_EQ(dict.Position, 0);
  // A dictionary entry needs a name, which is why Append has no effect above and SetItemByName
  // does the storing.
  dict.SetItemByName("name", PyUnicode_FromString("v"));
  repr.Reset(PyObject_Repr(dict.Items.Get()));
  EXPECT_STREQ(PyUnicode_AsUTF8(repr.Get()), "{'name': 'v'}");
}

// ---- Type records -------------------------------------------------------------------------

class TTestNative : public TPythonObject {
  KESTRO_CLASS(TTestNative, TPythonObject)
 public:
  TTestNative() { ++Alive; }
  ~TTestNative() override { --Alive; }
  // Counts live native objects, so the tests can see that creating a Python instance makes exactly
  // one and that releasing it destroys it.
  static inline int Alive = 0;
};

PyObject* NativeName(PyObject* self, PyObject*) {
  // The native pointer is used without a null check, so the method relies on the instance having
  // its native object attached.
  return PyUnicode_FromString(NativeObjectOf(self)->ClassName().c_str());
}

struct TTestTypeMeta : TPythonObjectTypeMeta {
  using TPythonObjectTypeMeta::TPythonObjectTypeMeta;
  // Names the native class that stands behind instances of the type; an instance of TTestType's
  // record therefore carries a TTestNative.
  const TClass* ObjectClass() const override { return TTestNative::StaticClass(); }
};

class TTestType : public TPythonObjectType {
  KESTRO_CLASS_META(TTestType, TPythonObjectType, TTestTypeMeta)
 public:
  bool Ready() override {
    // The entries are gathered first and the record gets its table pointers from SetTables, after
    // the last one is added. A pointer taken earlier could go stale if adding an entry moved the
    // storage.
    AddMethod("native_name", NativeName, METH_NOARGS, "The native class.");
    // T_OBJECT reads a null pointer as None, where T_OBJECT_EX would raise AttributeError, so the
    // member can be read even when Data is unset.
    AddMember("data", T_OBJECT, offsetof(TPyNativeObject, Data), READONLY, "Always None.");
    AddGetSet("nothing", nullptr, nullptr, nullptr, nullptr);
    // Nothing is set into the record while the tables grow.
    TablesUnsetBeforeReady = TypeObject->tp_methods == nullptr && TypeObject->tp_members == nullptr &&
                             TypeObject->tp_getset == nullptr;
    FillHeader("firebird.testobject", sizeof(TPyNativeObject), "A test type.");
    // Flags and reference count are noted before the base Ready runs, since readying a type adds
    // flags of its own and an exact comparison would no longer hold.
    FlagsBeforeReady = TypeObject->tp_flags;
    RefCountBeforeReady = Py_REFCNT(TypeObject);
    // These two slots belong together: one attaches the native object, the other has to let it go.
    TypeObject->tp_new = NativeObjectNew;
    TypeObject->tp_dealloc = NativeObjectDealloc;
    SetTables();
    // Comes last because readying turns the tables into attributes of the type; entries set
    // afterwards would not be found by name.
    return TPythonObjectType::Ready();
  }
  bool TablesUnsetBeforeReady = false;
  unsigned long FlagsBeforeReady = 0;
  Py_ssize_t RefCountBeforeReady = 0;
};

TEST(PythonTypeRecord, EmptyTablesHoldOnlyTheTerminator) {
  TPythonObjectType type;
  EXPECT_EQ(type.MethodCount(), 0);
  EXPECT_EQ(type.MemberCount(), 0);
  EXPECT_EQ(type.GetSetCount(), 0);
  // Entry 0 can be read even with a count of 0, as Python walks these tables until it meets a null
  // name.
  EXPECT_EQ(type.MethodTable()[0].ml_name, nullptr);
  EXPECT_EQ(type.MemberTable()[0].name, nullptr);
  EXPECT_EQ(type.GetSetTable()[0].name, nullptr);
}

TEST(PythonTypeRecord, ANativeObjectBehindEachInstance) {
  EXPECT_EQ(NativeObjectOffset, 24);
  auto type = NewTypeClass(TTestType::StaticClass(), PythonModuleType);
  auto* test = static_cast<TTestType*>(type.get());
  EXPECT_EQ(test->Owner, PythonModuleType);
  ASSERT_TRUE(test->Ready());
  EXPECT_TRUE(test->TablesUnsetBeforeReady);
  EXPECT_EQ(test->FlagsBeforeReady, 0x40400u);
  EXPECT_EQ(test->RefCountBeforeReady, 1);
  PyTypeObject* record = test->TypeObject;
  EXPECT_EQ(record->tp_flags & 0x40400u, 0x40400u);
  // The record points at the type object's own table, not at a copy; with one method added, index
  // 1 is the terminator.
  EXPECT_EQ(record->tp_methods, test->MethodTable());
  EXPECT_EQ(record->tp_methods[1].ml_name, nullptr);
  EXPECT_EQ(record->tp_members[1].name, nullptr);
  EXPECT_EQ(record->tp_getset[1].name, nullptr);
  EXPECT_EQ(TPythonObjectType::FromTypeObject(record), test);

  TPyRef instance(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(record)));
  ASSERT_TRUE(instance);
  EXPECT_EQ(TTestNative::Alive, 1);
  // Reads the pointer at the raw offset instead of through NativeObjectOf, so the memory layout
  // itself is checked.
  TPythonObject* native = *reinterpret_cast<TPythonObject**>(reinterpret_cast<char*>(instance.Get()) + 24);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->PyObj, instance.Get());
  TPyRef name(PyObject_CallMethod(instance.Get(), "native_name", nullptr));
  EXPECT_STREQ(PyUnicode_AsUTF8(name.Get()), "TTestNative");
  TPyRef data(PyObject_GetAttrString(instance.Get(), "data"));
  EXPECT_EQ(data.Get(), Py_None);

  // A Python subclass allocates its own instances over the same native class.
  TPyRef module = TPyRef::Borrowed(PyImport_AddModule("__main__"));
  PyObject_SetAttrString(module.Get(), "TestObject", reinterpret_cast<PyObject*>(record));
  // TestObject is looked up in the dictionary of __main__, which is why the record was stored
  // there first. The expression creates the subclass and one instance of it in a single step.
  TPyRef sub(PyRun_String("type('Sub', (TestObject,), {})()", Py_eval_input, PyModule_GetDict(module.Get()),
                          PyModule_GetDict(module.Get())));
  ASSERT_TRUE(sub);
  EXPECT_EQ(TTestNative::Alive, 2);
  EXPECT_EQ(NativeObjectOf(sub.Get())->PyObj, sub.Get());
  sub.Reset();
  instance.Reset();
  // Both instances must be released before the count is read; dropping the last reference runs the
  // deallocator at once.
  EXPECT_EQ(TTestNative::Alive, 0);
  // Takes the name out of __main__ again so that it does not keep the test type reachable.
  PyObject_DelAttrString(module.Get(), "TestObject");
  PyErr_Clear();
  // The readied record stays with the interpreter when the type class goes.
  type.reset();
}

TEST(PythonTypeRecord, GenericNewAllocatesTheType) {
  TPyRef object(GenericNew(&PyBaseObject_Type, nullptr, nullptr));
  ASSERT_TRUE(object);
  EXPECT_EQ(Py_TYPE(object.Get()), &PyBaseObject_Type);
}

TEST(PythonDbObject, TypeCastsMustBeOverridden) {
  TPythonDbObject object;
  ASSERT_NE(object.ErrorHandler, nullptr);
  // The object makes its own error handler on construction, and the handler points back to it.
  EXPECT_EQ(object.ErrorHandler->Owner, &object);
  try {
    object.AddTypeCast(1, 2, 3);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The AddTypeCast procedure must be overriden");
  }
  try {
    object.ClearTypeCast();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The ClearTypeCast procedure must be overriden");
  }
}

// ---- Classes declared for the module that nothing creates ------------------------------------

TEST(PythonDeclaredClasses, DeriveFromTheirBases) {
  // The checks go through the class records, so no connection has to be constructed.
  EXPECT_TRUE(TInternalConnection::StaticClass()->InheritsFrom(TGDSConnection::StaticClass()));
  EXPECT_EQ(TInternalConnection::StaticClass()->ClassName(), "TInternalConnection");
  EXPECT_TRUE(TDummyCommand::StaticClass()->InheritsFrom(TCRCommand::StaticClass()));
  EXPECT_EQ(TDummyCommand::StaticClass()->ClassName(), "TDummyCommand");
  // The command class still makes its instances through the class record.
  std::unique_ptr<TObject> command(TDummyCommand::StaticClass()->CreateInstance());
  ASSERT_NE(command, nullptr);
  EXPECT_TRUE(command->ClassNameIs("TDummyCommand"));
}

}  // namespace
}  // namespace kestro
