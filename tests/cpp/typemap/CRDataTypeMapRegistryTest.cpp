// The database type registry.
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

// A small registry: a decimal (length and scale), a text type (length only), a date
// (neither), and one type of another provider.
class DBTypeInfosTest : public ::testing::Test {
 protected:
  // The order counts: tests use the positions 0 to 3, and 407 comes before 512 with the same name.
  void SetUp() override {
    infos.Add(407, "Decimal", true, true);
    infos.Add(414, "VarChar", true, false);
    infos.Add(409, "Date", false, false);
    infos.Add(512, "Decimal", true, true);
  }

  // CheckDBType returns its error object instead of raising it, and null means no problem. The
  // text "(none)" lets the row tables compare both outcomes as strings.
  AnsiString Problem(Word dbType, int32_t lmin, int32_t lmax, int32_t smin, int32_t smax, bool noFieldName) {
    std::unique_ptr<EInvalidDBTypeMapping> e = infos.CheckDBType(dbType, lmin, lmax, smin, smax, noFieldName);
    return e == nullptr ? AnsiString("(none)") : e->Message();
  }

  TDBTypeInfos infos;
};

TEST_F(DBTypeInfosTest, AddKeepsTheFirstRegistration) {
  // A second Add for a known code is ignored without an error, so the name and both flags stay as
  // first registered.
  infos.Add(407, "X", false, false);
  ASSERT_EQ(infos.Count(), 4);
  const TDBTypeInfo* info = infos.FindTypeInfo(407);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Name, "Decimal");
  EXPECT_TRUE(info->LengthAllowed);
  EXPECT_TRUE(info->ScaleAllowed);
  // The provider follows from the type code: 407 belongs to 400, and 512 to 500.
  EXPECT_EQ(info->GetDBProvider(), 400);
  EXPECT_EQ(infos.Items(0), info);
  EXPECT_EQ(infos.Items(3)->DBType, 512);
  EXPECT_EQ(infos.FindTypeInfo(408), nullptr);
  // Valid positions run from 0 to Count() - 1, so with four entries 4 is already out of range.
  EXPECT_THROW(infos.Items(4), EListError);
  EXPECT_THROW(infos.Items(-1), EListError);
}

TEST_F(DBTypeInfosTest, FindTypeInfoByNameIgnoresCaseWithinTheProvider) {
  EXPECT_EQ(infos.FindTypeInfoByName("decimal", 400), infos.FindTypeInfo(407));
  EXPECT_EQ(infos.FindTypeInfoByName("DECIMAL", 500), infos.FindTypeInfo(512));
  // Provider 0 searches all providers, and the first registered match wins, here 407 before 512.
  EXPECT_EQ(infos.FindTypeInfoByName("decimal", 0), infos.FindTypeInfo(407));
  EXPECT_EQ(infos.FindTypeInfoByName("varchar", 500), nullptr);
  EXPECT_EQ(infos.FindTypeInfoByName("decimal", 600), nullptr);
  // The whole name has to match; a prefix is not enough.
  EXPECT_EQ(infos.FindTypeInfoByName("Dec", 0), nullptr);
}

TEST_F(DBTypeInfosTest, DeleteAndClear) {
  infos.Delete(1);
  EXPECT_EQ(infos.Count(), 3);
  EXPECT_EQ(infos.FindTypeInfo(414), nullptr);
  // After the first deletion three entries are left at 0 to 2, so position 3, valid before, now
  // raises.
  EXPECT_THROW(infos.Delete(3), EListError);
  infos.Clear();
  EXPECT_EQ(infos.Count(), 0);
  EXPECT_EQ(infos.FindTypeInfo(407), nullptr);
}

TEST_F(DBTypeInfosTest, CheckDBTypeReportsTheFirstProblem) {
  struct Row {
    Word dbType;
    int32_t lmin, lmax, smin, smax;
    bool noFieldName;
    const char* message;
  };
  // A bound of -1 counts as not given, while 0 is a real bound: a minimum scale of 0 is enough for
  // the scale error on "Date". Type 0 is a problem only without a field name, but an unknown code
  // such as 999 is refused either way.
  const Row rows[] = {
      {0, -1, -1, -1, -1, true, "Database type is not defined"},
      {0, -1, -1, -1, -1, false, "(none)"},
      {0, 5, 7, 1, 2, false, "(none)"},  // a named-field rule needs no database type
      {999, -1, -1, -1, -1, true, "Unsupported database type: 999"},
      {999, -1, -1, -1, -1, false, "Unsupported database type: 999"},
      {407, 1, 10, 0, 2, true, "(none)"},
      {409, -1, -1, -1, -1, true, "(none)"},
      {409, 5, -1, -1, -1, true, "Length can't be specified for the \"Date\" database type"},
      {409, -1, 10, -1, -1, true, "Length can't be specified for the \"Date\" database type"},
      {409, 5, 10, 0, 2, true, "Length can't be specified for the \"Date\" database type"},  // length first
      {409, -1, -1, 0, -1, true, "Scale can't be specified for the \"Date\" database type"},
      {414, 1, 10, 0, 2, true, "Scale can't be specified for the \"VarChar\" database type"},
      {414, 1, 10, -1, -1, false, "(none)"},
      {414, 10, 1, -1, -1, true, "(none)"},  // the order of the bounds is not checked
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Problem(row.dbType, row.lmin, row.lmax, row.smin, row.smax, row.noFieldName), row.message)
        << row.dbType << " " << row.lmin << " " << row.lmax << " " << row.smin << " " << row.smax;
  }
}

}  // namespace
}  // namespace kestro
