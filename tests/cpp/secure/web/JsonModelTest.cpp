// The JSON node tree: paths, lookup, copies, comparison and the leaves' defaults.
#include <gtest/gtest.h>

#include <thread>

#include "common/ExpectError.h"
#include "core/CLRClasses.h"
#include "secure/web/CRJson.h"
#include "secure/web/JsonTestUtils.h"

namespace kestro {
namespace {

using jsontest::Member;

// jtInt32 is only the declared number type; the node's own tag is jtNumber, and its value stays
// text.
std::unique_ptr<TCRJSONValue> Num(std::string_view text) {
  return std::make_unique<TCRJSONNumber>(nullptr, text, jtInt32);
}

// {a:{b:1}, c:[1,2]}
std::unique_ptr<TCRJSONObject> SampleTree() {
  auto root = std::make_unique<TCRJSONObject>(nullptr);
  auto a = std::make_unique<TCRJSONObject>(nullptr);
  a->AddPair(Member(a.get(), "b", Num("1")));
  root->AddPair(Member(root.get(), "a", std::move(a)));
  auto c = std::make_unique<TCRJSONArray>(nullptr);
  c->AddElement(Num("1"));
  c->AddElement(Num("2"));
  root->AddPair(Member(root.get(), "c", std::move(c)));
  return root;
}

// Paths are gathered parent first and in tree order. The starting node's own path is left out, so
// a caller sees just what lies below it.
void CollectPaths(const TCRJSONValue* node, std::vector<std::string>& out) {
  if (node == nullptr) return;
  if (node->Tag() == jtObject) {
    const auto& pairs = static_cast<const TCRJSONObject*>(node)->Pairs();
    for (int i = 0; i < pairs.Count(); ++i) {
      // A pair is not listed itself; the path belongs to its value.
      out.push_back(pairs.Items(i)->Value()->Path());
      CollectPaths(pairs.Items(i)->Value(), out);
    }
  } else if (node->Tag() == jtArray) {
    const auto& elements = static_cast<const TCRJSONArray*>(node)->Elements();
    for (int i = 0; i < elements.Count(); ++i) {
      out.push_back(elements.Items(i)->Path());
      CollectPaths(elements.Items(i), out);
    }
  }
}

std::vector<std::string> Paths(const TCRJSONValue* node) {
  std::vector<std::string> out;
  CollectPaths(node, out);
  return out;
}

TEST(JsonModel, PathsFollowTheTreeAndANewRootPath) {
  auto root = SampleTree();
  EXPECT_EQ(Paths(root.get()), (std::vector<std::string>{"a", "a.b", "c", "c.0", "c.1"}));
  // The search ignores case, and the steps of a path are joined by dots, with array indexes as
  // steps of their own.
  TCRJSONValue* found = FindByPath(root.get(), "A.B");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Tag(), jtNumber);
  EXPECT_EQ(static_cast<TCRJSONNumber*>(found)->GetValue(), "1");
  // The pointers are compared, so the search must return the node in the tree and not a copy of
  // it.
  EXPECT_EQ(FindByPath(root.get(), "c.1"), static_cast<TCRJSONArray*>(root->FindPair("c")->Value())->Elements().Items(1));
  EXPECT_EQ(FindByPath(root.get(), "nope"), nullptr);
  EXPECT_EQ(FindByPath(root.get(), ""), nullptr);  // the root never matches itself

  // Setting the root's path puts it in front of every path below, without touching the nodes one
  // by one here.
  root->SetPath("x");
  EXPECT_EQ(Paths(root.get()), (std::vector<std::string>{"x.a", "x.a.b", "x.c", "x.c.0", "x.c.1"}));
  // A pair's name finds its value even when the value's path differs from it.
  EXPECT_EQ(FindByPath(root.get(), "C"), root->FindPair("c")->Value());
}

// Both an empty and a set base path are tried, because the dot must appear only when something
// stands before it: "0" but "p.0".
TEST(JsonModel, RemovingAnElementRenumbersTheRest) {
  for (const char* base : {"", "p"}) {
    TCRJSONArray array(nullptr);
    array.SetPath(base);
    for (const char* text : {"10", "11", "12"}) array.AddElement(Num(text));
    // After the removal the old element 1, with text "11", must answer to index 0. An index stored
    // in the element at its adding would be wrong here.
    array.RemoveElement(array.Elements().Items(0));
    ASSERT_EQ(array.Elements().Count(), 2);
    const std::string prefix = *base ? std::string(base) + "." : "";
    EXPECT_EQ(array.Elements().Items(0)->Path(), prefix + "0");
    EXPECT_EQ(array.Elements().Items(1)->Path(), prefix + "1");
    EXPECT_EQ(static_cast<TCRJSONNumber*>(array.Elements().Items(0))->GetValue(), "11");
    TCRJSONNull stranger(nullptr);
    array.RemoveElement(&stranger);  // not in the array: nothing happens
    EXPECT_EQ(array.Elements().Count(), 2);
  }
}

TEST(JsonModel, FindPairIgnoresAsciiCaseAndRemovePairFrees) {
  TCRJSONObject object(nullptr);
  object.AddPair(Member(&object, "Name", Num("1")));
  // AddPair returns a pointer to the pair the object now owns, and it accepts a name that differs
  // from an earlier one only in case.
  TCRJSONPair* second = object.AddPair(Member(&object, "name", Num("2")));
  EXPECT_EQ(object.FindPair("NAME"), object.Pairs().Items(0));  // the first in order
  EXPECT_EQ(object.FindPair("missing"), nullptr);
  // The removed pair is destroyed, so pointers to it or its value end here. The later namesake,
  // hidden until now, is what the search finds next.
  object.RemovePair(object.Pairs().Items(0));
  EXPECT_EQ(object.FindPair("name"), second);
  ExpectError<JSONException>([&] { object.AddPair(std::make_unique<TCRJSONPair>(&object, "v")); }, "Invalid value");
}

TEST(JsonModel, AddElementOfNothingRaises) {
  TCRJSONArray array(nullptr);
  // The element is refused before the list grows, so the count stays 0.
  ExpectError<JSONException>([&] { array.AddElement(nullptr); }, "Invalid value");
  EXPECT_EQ(array.Elements().Count(), 0);
}

TEST(JsonModel, CloneGivesEveryNodeTheNewUserDataAndKeepsThePaths) {
  // Only the addresses of these two integers matter; their values are not read.
  int oldData = 0;
  int newData = 0;
  TCRJSONObject holder(nullptr);
  holder.UserData = &oldData;
  auto root = SampleTree();
  // The mark is set on the root after its children were made, so they do not carry it. The copy
  // must still have the new mark on every node, which shows that Clone hands down its own argument
  // and not what the source nodes hold.
  root->UserData = &oldData;
  auto copy = root->Clone(nullptr, &newData);
  EXPECT_TRUE(copy->IsEqual(*root));
  EXPECT_EQ(Paths(copy.get()), Paths(root.get()));
  // The check calls itself for nested values, which needs a named std::function captured by
  // reference.
  std::function<void(const TCRJSONValue*)> check = [&](const TCRJSONValue* node) {
    EXPECT_EQ(node->UserData, &newData);
    if (node->Tag() == jtObject) {
      const auto& pairs = static_cast<const TCRJSONObject*>(node)->Pairs();
      for (int i = 0; i < pairs.Count(); ++i) {
        // Pairs and their names are nodes with user data as well, and a walk over the values alone
        // would miss them.
        EXPECT_EQ(pairs.Items(i)->UserData, &newData);
        EXPECT_EQ(pairs.Items(i)->Name()->UserData, &newData);
        check(pairs.Items(i)->Value());
      }
    } else if (node->Tag() == jtArray) {
      const auto& elements = static_cast<const TCRJSONArray*>(node)->Elements();
      for (int i = 0; i < elements.Count(); ++i) check(elements.Items(i));
    }
  };
  check(copy.get());
  EXPECT_EQ(static_cast<TCRJSONNumber*>(FindByPath(copy.get(), "a.b"))->GetValue(), "1");
  // A node created under a parent takes the parent's user data.
  TCRJSONNull child(&holder);
  // The data is taken over at construction from the given parent, even though this node is not
  // added to the holder's pairs.
  EXPECT_EQ(child.UserData, &oldData);

  TCRJSONValue bare(nullptr);
  // The base class can be created but has no copy of its own to make, so Clone raises instead of
  // returning an empty node.
  EXPECT_THROW(bare.Clone(nullptr, nullptr), EAbstractError);
}

// The subtype and the bytes are child nodes held apart from any pair or element list, so a copy
// must duplicate them and tie them to itself.
TEST(JsonModel, CloneOfTheCompositeKindsCopiesTheirChildren) {
  TCRJSONBinary binary(nullptr);
  binary.SetSubtype(std::make_unique<TCRJSONInt32>(&binary, 128));
  auto bytes = std::make_unique<TCRJSONBytes>(&binary);
  bytes->SetValue({1, 2, 3});
  binary.SetBytes(std::move(bytes));
  binary.SetPath("b");
  auto copy = binary.Clone(nullptr, nullptr);
  auto* b = static_cast<TCRJSONBinary*>(copy.get());
  EXPECT_EQ(b->Subtype()->Value, 128);
  EXPECT_EQ(b->Bytes()->GetValue(), (TBytes{1, 2, 3}));
  // The children have fixed last steps, "binary" and "type", put after the path of the value that
  // holds them.
  EXPECT_EQ(b->Bytes()->Path(), "b.binary");
  EXPECT_EQ(b->Subtype()->Path(), "b.type");
  // The parent must be the copy; a pointer left on the source would dangle once the source is
  // gone.
  EXPECT_EQ(b->Bytes()->Parent(), b);
  EXPECT_EQ(FindByPath(b, "B.BINARY"), b->Bytes());
}

// Since values are ignored, a true result says nothing about the contents; other checks have to
// compare those.
TEST(JsonModel, IsEqualComparesShapeAndNamesOnly) {
  auto object = [](std::initializer_list<std::pair<const char*, const char*>> members) {
    auto o = std::make_unique<TCRJSONObject>(nullptr);
    for (const auto& [name, value] : members) o->AddPair(Member(o.get(), name, Num(value)));
    return o;
  };
  EXPECT_TRUE(object({{"a", "1"}})->IsEqual(*object({{"a", "2"}})));
  // Names are compared with their case here, unlike in FindPair and FindByPath.
  EXPECT_FALSE(object({{"a", "1"}})->IsEqual(*object({{"A", "1"}})));
  // Pairs are matched by position, so the same members in another order are not equal.
  EXPECT_FALSE(object({{"a", "1"}, {"b", "2"}})->IsEqual(*object({{"b", "2"}, {"a", "1"}})));
  EXPECT_FALSE(object({{"a", "1"}})->IsEqual(*object({{"a", "1"}, {"b", "2"}})));
  TCRJSONInt32 one(nullptr, 1);
  TCRJSONInt32 two(nullptr, 2);
  TCRJSONInt64 three(nullptr, 3);
  EXPECT_TRUE(one.IsEqual(two));
  // Different integer widths are different kinds, even though both hold whole numbers.
  EXPECT_FALSE(one.IsEqual(three));
}

TEST(JsonModel, AssignCopiesOntoNamesakesOnly) {
  auto target = std::make_unique<TCRJSONObject>(nullptr);
  target->AddPair(Member(target.get(), "A", Num("1")));
  target->AddPair(Member(target.get(), "b", Num("2")));
  auto source = std::make_unique<TCRJSONObject>(nullptr);
  source->AddPair(Member(source.get(), "a", Num("5")));
  source->AddPair(Member(source.get(), "z", Num("9")));
  // {A:1, b:2} given {a:5, z:9} becomes {a:5, b:2}. Namesakes are matched without regard to case
  // and take over the source's spelling as well as its value. The unmatched b stays, and z is not
  // added.
  target->Assign(*source);
  ASSERT_EQ(target->Pairs().Count(), 2);
  EXPECT_EQ(target->Pairs().Items(0)->Name()->GetValue(), "a");
  EXPECT_EQ(static_cast<TCRJSONNumber*>(target->Pairs().Items(0)->Value())->GetValue(), "5");
  EXPECT_EQ(target->Pairs().Items(0)->Value()->Path(), "a");
  EXPECT_EQ(target->Pairs().Items(1)->Name()->GetValue(), "b");
  EXPECT_EQ(static_cast<TCRJSONNumber*>(target->Pairs().Items(1)->Value())->GetValue(), "2");
  EXPECT_EQ(target->FindPair("z"), nullptr);

  TCRJSONInt32 i(nullptr);
  TCRJSONInt64 l(nullptr);
  // Values of different kinds are not converted into each other; the call raises.
  EXPECT_THROW(i.Assign(l), EInvalidCast);
}

TEST(JsonModel, LeavesAtCreation) {
  TCRJSONAnsiString ansi(nullptr);
  TCRJSONWideString wide(nullptr);
  // Size counts bytes including the terminator, so an empty string has 1 as ansi and 2 as UTF-16.
  // For "abc" that makes 3 + 1 = 4 and (3 + 1) * 2 = 8.
  EXPECT_EQ(ansi.Size(), 1);
  EXPECT_EQ(wide.Size(), 2);
  EXPECT_EQ(ansi.ValuePtr(), nullptr);
  ansi.SetValue("abc");
  wide.SetValue("abc");
  EXPECT_EQ(ansi.Size(), 4);
  EXPECT_EQ(wide.Size(), 8);
  EXPECT_EQ(wide.GetAsWideString(), u"abc");
  // Two UTF-8 bytes go in but the size is (1 + 1) * 2 = 4, so the wide size follows the UTF-16
  // units and not the bytes given.
  wide.SetValue("\xC3\xA9");  // one UTF-16 unit
  EXPECT_EQ(wide.Size(), 4);
  EXPECT_EQ(wide.GetValue(), "\xC3\xA9");
  // After SetValueLength the size is exactly the length asked for, with no terminator added: 2 and
  // not 3.
  ansi.SetValueLength(2);
  EXPECT_EQ(ansi.GetValue(), "ab");
  EXPECT_EQ(ansi.Size(), 2);

  TCRJSONNumber number(nullptr);
  EXPECT_EQ(number.GetValue(), "0");
  EXPECT_EQ(number.NumberType, jtInt32);
  // A new number holds the text "0", and its size is that of the text with its terminator, not the
  // four bytes of an int32.
  EXPECT_EQ(number.Size(), 2);
  EXPECT_EQ(TCRJSONDecimal128(nullptr).GetValue(), "0");

  struct TSize {
    std::unique_ptr<TCRJSONValue> node;
    int32_t size;
  };
  // These are the sizes before a value is set, not the BSON sizes: an object identifier starts at
  // 0 and reports 12 once it has a value, as checked further down.
  TSize sizes[] = {
      {std::make_unique<TCRJSONNull>(nullptr), 0},      {std::make_unique<TCRJSONUndefined>(nullptr), 4},
      {std::make_unique<TCRJSONMinKey>(nullptr), 1},    {std::make_unique<TCRJSONMaxKey>(nullptr), 1},
      {std::make_unique<TCRJSONBoolean>(nullptr), 1},   {std::make_unique<TCRJSONObjectId>(nullptr), 0},
      {std::make_unique<TCRJSONInt32>(nullptr), 4},     {std::make_unique<TCRJSONInt64>(nullptr), 8},
      {std::make_unique<TCRJSONDateTime>(nullptr), 8},  {std::make_unique<TCRJSONDouble>(nullptr), 0},
      {std::make_unique<TCRJSONBytes>(nullptr), 0},
  };
  for (const TSize& s : sizes) EXPECT_EQ(s.node->Size(), s.size) << s.node->ClassName();

  TCRJSONBoolean flag(nullptr, true);
  // For a fixed-size leaf the pointer leads to the node's own field, so it is valid only as long
  // as the node lives.
  EXPECT_EQ(flag.ValuePtr(), &flag.Value);
  TCRJSONBytes bytes(nullptr);
  EXPECT_EQ(bytes.ValuePtr(), nullptr);
  // Setting a size makes room for that many bytes, where a new node has none and returns a null
  // pointer.
  bytes.SetSize(3);
  EXPECT_EQ(bytes.GetValue().size(), 3u);
  TCRJSONObjectId id(nullptr);
  id.SetValue(TObjectIdBytes{1});
  EXPECT_EQ(id.Size(), 12);

  // The list holds plain pointers because an initializer_list gives no way to move unique_ptrs
  // out. Each node is taken into ownership first thing in the loop, so it is freed whatever the
  // check finds.
  for (TCRJSONValue* node : std::initializer_list<TCRJSONValue*>{new TCRJSONObject(nullptr), new TCRJSONArray(nullptr),
                                                                new TCRJSONPair(nullptr), new TCRJSONValue(nullptr)}) {
    std::unique_ptr<TCRJSONValue> owned(node);
    ExpectError<Exception>([&] { node->ValuePtr(); }, "Cannot access ValuePtr");
  }
}

// A string class that supplies no storage of its own.
class TBareString : public TCRJSONString {
 public:
  // The TNoValue constructor sets no initial value. The other constructors call the setter, which
  // raises in the bare class, so without this one no object would exist on which to try the
  // getters.
  TBareString() : TCRJSONString(nullptr, jtString, jsAnsiString, TNoValue{}) {}
};

TEST(JsonModel, TheBareStringClassRaises) {
  // While the base constructor runs, a virtual call reaches the base version, so the setter's
  // error comes out of the creation itself.
  ExpectError<Exception>([] { TCRJSONString s(nullptr); }, "The TCRJSONString.SetAsAnsiString procedure must be overriden");
  ExpectError<Exception>([] { TCRJSONString s(nullptr, jsWideString); },
                         "The TCRJSONString.SetAsWideString procedure must be overriden");
  TBareString bare;
  ExpectError<Exception>([&] { bare.GetAsAnsiString(); }, "The TCRJSONString.GetAsAnsiString function must be overriden");
  ExpectError<Exception>([&] { bare.GetAsWideString(); }, "The TCRJSONString.GetAsWideString function must be overriden");
  ExpectError<Exception>([&] { bare.ValuePtr(); }, "Cannot access ValuePtr");
}

TEST(JsonModel, GetAsStringOfStringsIsPlainAndOfContainersIsJson) {
  TCRJSONAnsiString quote(nullptr, "a\"b");
  // The quote inside comes back unescaped and nothing is put around the text, so this result
  // cannot be pasted into JSON as it is.
  EXPECT_EQ(quote.GetAsString(), "a\"b");
  EXPECT_EQ(SampleTree()->GetAsString(), "{\"a\":{\"b\":1},\"c\":[1,2]}");
}

// Paths are computed from the tree when asked, so they follow every change made after the
// nodes were added; a path set of a node's own holds until its holder passes one on again,
// and a value taken out of its pair keeps the path it had.
TEST(JsonModel, PathsAskedAfterTheTreeChanged) {
  auto root = SampleTree();
  TCRJSONPair* a = root->FindPair("a");
  // Changing the name node directly, without telling the pair or the object, is enough to change
  // the paths of the value and of everything below it.
  a->Name()->SetValue("renamed");
  EXPECT_EQ(Paths(root.get()), (std::vector<std::string>{"renamed", "renamed.b", "c", "c.0", "c.1"}));

  auto* c = static_cast<TCRJSONArray*>(root->FindPair("c")->Value());
  c->Elements().Items(1)->SetPath("mine");
  EXPECT_EQ(c->Elements().Items(1)->Path(), "mine");
  // Adding another element does not pass a path on, so "mine" is kept while the new element is
  // numbered by its place.
  c->AddElement(Num("3"));
  EXPECT_EQ(Paths(c), (std::vector<std::string>{"c.0", "mine", "c.2"}));
  c->SetPath("d");  // passed on: the element's own path gives way
  EXPECT_EQ(Paths(c), (std::vector<std::string>{"d.0", "d.1", "d.2"}));

  // TakeValue hands the ownership to the caller and leaves the pair without a value, so removing
  // the pair next does not destroy the node.
  std::unique_ptr<TCRJSONValue> taken = a->TakeValue();
  root->RemovePair(a);  // the pair the value's path came from is gone
  // The remembered path must be the value's own by now, since the name it was built from no longer
  // exists. Its children still build theirs on top of it.
  EXPECT_EQ(taken->Path(), "renamed");
  EXPECT_EQ(static_cast<TCRJSONObject*>(taken.get())->Pairs().Items(0)->Value()->Path(), "renamed.b");
  // Added again elsewhere it takes the path of its new place.
  auto holder = std::make_unique<TCRJSONArray>(nullptr);
  holder->SetPath("h");
  // Adding gives up the remembered "renamed" in favour of the new place, for the children too.
  holder->AddElement(std::move(taken));
  EXPECT_EQ(Paths(holder.get()), (std::vector<std::string>{"h.0", "h.0.b"}));
  EXPECT_NE(FindByPath(holder.get(), "H.0.B"), nullptr);
}

// A deep tree read from text: the path of its deepest value is built from every level.
TEST(JsonModel, PathOfADeepValue) {
  constexpr int kDepth = 500;
  std::string text;
  // Even levels are objects with the one name "k" and odd levels are arrays, so names and indexes
  // alternate in the path.
  for (int i = 0; i < kDepth; ++i) text += i % 2 ? "[" : "{\"k\":";
  text += "1";
  // Brackets close in the opposite order of opening, hence the loop runs down with the same even
  // and odd rule.
  for (int i = kDepth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
  TJSONDeserializer d;
  std::unique_ptr<TCRJSONValue> tree = d.FromText(text);
  std::string expected;
  const TCRJSONValue* node = tree.get();
  for (int i = 0; i < kDepth; ++i) {
    // The dot is left out before the first step, which gives k.0.k.0 and so on, with as many steps
    // as levels.
    expected += std::string(expected.empty() ? "" : ".") + (i % 2 ? "0" : "k");
    node = i % 2 ? static_cast<const TCRJSONArray*>(node)->Elements().Items(0)
                 : static_cast<const TCRJSONObject*>(node)->Pairs().Items(0)->Value();
  }
  EXPECT_EQ(node->Tag(), jtNumber);
  EXPECT_EQ(node->Path(), expected);
}

// Nodes are carved from blocks of the thread that makes them and may be freed by any
// thread, also after the thread that made them has ended, and trees built on several
// threads at once stay apart.
TEST(JsonModel, TreesMadeAndFreedOnDifferentThreadsThreaded) {
  auto build = [](int seed) {
    std::string text = "[";
    // Ten thousand between seeds against 3000 elements keeps the ranges apart: tree 1 holds 10000
    // to 12999 and tree 2 starts at 20000. A node that strayed into another tree would show a
    // wrong number.
    for (int i = 0; i < 3000; ++i) text += (i ? "," : "") + std::string("{\"k\":") + std::to_string(seed * 10000 + i) + ",\"s\":\"a long enough string value\"}";
    text += "]";
    TJSONDeserializer d;
    return d.FromText(text);
  };
  // An ASSERT that fails leaves only this lambda, so the remaining trees are still checked.
  auto check = [](const TCRJSONValue* tree, int seed) {
    const auto& elements = static_cast<const TCRJSONArray*>(tree)->Elements();
    ASSERT_EQ(elements.Count(), 3000);
    // Steps of 499 sample seven elements, from 0 to 2994, so both ends of the tree are looked at.
    for (int i = 0; i < elements.Count(); i += 499) {
      // The search starts at an element whose own path is its index, and finds the member by its
      // name.
      auto* k = static_cast<const TCRJSONNumber*>(FindByPath(elements.Items(i), "k"));
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->Text(), std::to_string(seed * 10000 + i));
    }
  };
  // Made on threads that have ended, freed here.
  std::vector<std::unique_ptr<TCRJSONValue>> made(4);
  std::vector<std::thread> threads;
  // The counter is captured by value, as the loop changes it while the threads run; the vector and
  // the builder are shared by reference.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { made[t] = build(t + 1); });
  // The trees may be read only after the joins, which also make sure that their makers have ended.
  for (auto& thread : threads) thread.join();
  threads.clear();
  for (int t = 0; t < 4; ++t) check(made[t].get(), t + 1);
  // Made here, freed on other threads while this one goes on making nodes.
  for (int t = 0; t < 4; ++t) {
    // The tree moves into the thread's function, which thereby becomes its only owner; mutable is
    // needed to reset a captured value.
    threads.emplace_back([tree = std::move(made[t])]() mutable { tree.reset(); });
  }
  auto more = build(9);
  for (auto& thread : threads) thread.join();
  // The new tree is checked after all the others have been freed, so memory given back by those
  // threads and wrongly shared with it would show up here.
  check(more.get(), 9);
}

}  // namespace
}  // namespace kestro
