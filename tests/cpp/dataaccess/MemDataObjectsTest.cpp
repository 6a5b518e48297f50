#include "dataaccess/MemDataObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

TAttribute* AddAttribute(TObjectType* owner, const char* name, Word dataType, TObjectType* memberType = nullptr) {
  auto* a = new TAttribute();
  a->Name = name;
  a->DataType = dataType;
  a->Owner = owner;
  a->AttributeNo = static_cast<Word>(owner->GetAttributeCount() + 1);
  a->SetObjectType(memberType);
  owner->Attributes().Add(a);
  return a;
}

// ROOT: Lines (array of LINE objects), A (array of integers), N (integer),
// Addr (object with City).
class ObjectTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    line = new TObjectType();
    line->DataType = dtObject;
    text = AddAttribute(line, "Text", dtString);

    lines = new TObjectType();
    lines->DataType = dtArray;
    lines->Size = 3;
    lineElement = AddAttribute(lines, "ELEMENT", dtObject, line);

    ints = new TObjectType();
    ints->DataType = dtArray;
    intElement = AddAttribute(ints, "ELEMENT", dtInt32);

    addr = new TObjectType();
    addr->DataType = dtObject;
    city = AddAttribute(addr, "City", dtString);

    root = new TObjectType();
    root->DataType = dtObject;
    linesAttr = AddAttribute(root, "Lines", dtArray, lines);
    aAttr = AddAttribute(root, "A", dtArray, ints);
    nAttr = AddAttribute(root, "N", dtInt32);
    addrAttr = AddAttribute(root, "Addr", dtObject, addr);

    // From here on the attributes hold the member types.
    line->Release();
    lines->Release();
    ints->Release();
    addr->Release();
  }
  void TearDown() override { root->Release(); }

  TObjectType *root, *line, *lines, *ints, *addr;
  TAttribute *text, *lineElement, *intElement, *city, *linesAttr, *aAttr, *nAttr, *addrAttr;
};

TEST_F(ObjectTypes, MemberPaths) {
  struct Step {
    TAttribute* attribute;
    int32_t index;
  };
  struct Case {
    const char* path;
    std::vector<Step> steps;  // empty: does not resolve
    const char* text;
  };
  const Case cases[] = {
      {"lines[1].text", {{linesAttr, -1}, {lineElement, 1}, {text, -1}}, "Lines[1].Text"},
      {"LINES[1].TEXT", {{linesAttr, -1}, {lineElement, 1}, {text, -1}}, "Lines[1].Text"},
      {"A[2]", {{aAttr, -1}, {intElement, 2}}, "A[2]"},
      {"A[-1]", {{aAttr, -1}, {intElement, -1}}, "A[-1]"},
      {"Lines[0]", {{linesAttr, -1}, {lineElement, 0}}, "Lines[0]"},
      {"  addr.city", {{addrAttr, -1}, {city, -1}}, "Addr.City"},
      {"N", {{nAttr, -1}}, "N"},
      {"A[x]", {}, ""},        // the index is no number
      {"A[1", {}, ""},         // no closing bracket
      {"N.B", {}, ""},         // N is no structured member
      {"A[2].X", {}, ""},      // the element is a number
      {"Lines.Text", {}, ""},  // an array's member is its element
      {"Addr.Zip", {}, ""},
      {"Addr.", {}, ""},
      {"Nope", {}, ""},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TAttributeChain* chain = root->GetAttributeChain(c.path);
    EXPECT_EQ(root->FindAttribute(c.path), c.steps.empty() ? nullptr : c.steps.back().attribute);
    if (c.steps.empty()) {
      EXPECT_EQ(chain, nullptr);
      continue;
    }
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->Last(), chain);  // the innermost step
    TAttributeChain* e = chain->First();
    EXPECT_EQ(e->GetText(), c.text);
    for (const Step& step : c.steps) {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Attribute(), step.attribute);
      EXPECT_EQ(e->Index(), step.index);
      e = e->Next();
    }
    EXPECT_EQ(e, nullptr);
    delete chain;
  }
}

TEST_F(ObjectTypes, ByNameRaisesForAPathThatDoesNotResolve) {
  EXPECT_EQ(root->AttributeByName("addr.City"), city);
  TAttributeChain* outer = root->AttributeChainByName("Lines[2].Text");
  EXPECT_EQ(outer->Attribute(), linesAttr);
  EXPECT_EQ(outer->Prev(), nullptr);
  delete outer;

  for (auto call : {+[](TObjectType* t) { t->AttributeByName("X.Y"); },
                    +[](TObjectType* t) { delete t->AttributeChainByName("X.Y"); }}) {
    try {
      call(root);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Attribute X.Y not found");
    }
  }
}

// Counts its destructions.
class TCountingChain : public TAttributeChain {
 public:
  TCountingChain(int* destroyed, TAttributeChain* prev) : TAttributeChain(nullptr, prev), destroyed_(destroyed) {}
  ~TCountingChain() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(MemDataObjects, FreeingAnyElementFreesTheChain) {
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    int destroyed = 0;
    auto* outer = new TCountingChain(&destroyed, nullptr);
    auto* middle = new TCountingChain(&destroyed, outer);
    auto* inner = new TCountingChain(&destroyed, middle);
    EXPECT_EQ(outer->Next(), middle);
    EXPECT_EQ(inner->Prev(), middle);
    EXPECT_EQ(inner->First(), outer);
    EXPECT_EQ(outer->Last(), inner);
    TAttributeChain* chosen[] = {inner, middle, outer};
    delete chosen[which];
    EXPECT_EQ(destroyed, 3);
  }
}

TEST(MemDataObjects, TypeReferencesAreCountedOnce) {
  auto* type = new TObjectType();
  auto* other = new TObjectType();
  {
    TAttribute attribute;
    attribute.SetObjectType(type);
    attribute.SetObjectType(type);
    EXPECT_EQ(type->RefCount(), 2);
    attribute.SetObjectType(other);
    EXPECT_EQ(type->RefCount(), 1);
    EXPECT_EQ(other->RefCount(), 2);
  }
  EXPECT_EQ(other->RefCount(), 1);  // the attribute released it

  auto* value = new TDBObject();
  value->SetObjectType(type);
  value->SetObjectType(type);
  EXPECT_EQ(type->RefCount(), 2);
  value->SetObjectType(nullptr);
  EXPECT_EQ(type->RefCount(), 1);
  value->SetObjectType(type);
  value->Release();  // the value's destructor drops the type it still holds
  EXPECT_EQ(type->RefCount(), 1);

  // A type frees its attributes, and they release their member types.
  AddAttribute(type, "M", dtObject, other);
  EXPECT_EQ(other->RefCount(), 2);
  type->Release();
  EXPECT_EQ(other->RefCount(), 1);
  other->Release();
}

TEST(MemDataObjects, BaseValueHasNoMembers) {
  auto* value = new TDBObject();
  EXPECT_THROW(value->GetIsNull(), EAbstractError);
  void* buf = value;  // overwritten
  uint16_t len = 7;
  bool isBlank = false;
  bool native = false;
  value->GetAttributeValue("X", buf, len, isBlank, native);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_TRUE(isBlank);
  EXPECT_TRUE(native);
  value->SetAttributeValue("X", "abc", 3);
  EXPECT_TRUE(value->GetAttrIsNull("X"));
  value->Release();
}

}  // namespace
}  // namespace kestro
