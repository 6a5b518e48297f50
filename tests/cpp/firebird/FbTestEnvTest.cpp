// The shared test setup: new embedded and server databases are dialect-3 databases that
// the binding attaches to.
#include <gtest/gtest.h>

#include <filesystem>

#include "FbTestEnv.h"

namespace kestro {
namespace {

using fbtest::FirebirdServerTest;
using fbtest::FirebirdTest;
using fbtest::RealClient;

// The database's SQL dialect (isc_info_db_sql_dialect), 0 on an error.
int Dialect(isc_db_handle& db) {
  TGDS* gds = RealClient();
  const char items[] = {isc_info_db_sql_dialect, isc_info_end};
  char buffer[32] = {};
  ISC_STATUS_ARRAY status = {};
  if (gds->isc_database_info(status, &db, sizeof items, items, sizeof buffer, buffer) != 0) return 0;
  if (buffer[0] != isc_info_db_sql_dialect) return 0;
  short length = static_cast<short>(gds->isc_vax_integer(buffer + 1, 2));
  return static_cast<int>(gds->isc_vax_integer(buffer + 3, length));
}

TEST_F(FirebirdTest, EmbeddedDatabaseIsNewAndDialect3) {
  ASSERT_NE(std::getenv("FIREBIRD_LOCK"), nullptr);
  std::string path = CreateEmbeddedDb();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::path(path).parent_path(), TempDir());
  isc_db_handle db = Attach(path);
  ASSERT_NE(db, 0u);
  EXPECT_EQ(Dialect(db), 3);
  Detach(db);
  EXPECT_THROW(CreateEmbeddedDb(), std::runtime_error);  // it exists already
}

TEST_F(FirebirdServerTest, ServerDatabaseIsNewAndDialect3) {
  std::string dsn = CreateServerDb();
  EXPECT_EQ(dsn.rfind(fbtest::TestServer()->Host + "/", 0), 0u);
  isc_db_handle db = Attach(dsn);
  ASSERT_NE(db, 0u);
  EXPECT_EQ(Dialect(db), 3);
  Detach(db);
}

}  // namespace
}  // namespace kestro
