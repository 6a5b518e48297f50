// The connection's native checks that no Python method reaches: the two-phase check and
// the pool version of the data-access connection, on an embedded database.
#include <gtest/gtest.h>

#include <string>

#include "PythonTestEnv.h"
#include "firebird/FbTestEnv.h"
#include "python/PythonConnection.h"

namespace kestro {
namespace {

using test::Eval;
using test::TakeError;

class PythonConnectionNative : public fbtest::FirebirdTest {};

TEST_F(PythonConnectionNative, TwoPhaseCheckAndPoolVersion) {
  const std::string path = CreateEmbeddedDb();
  TPyRef conn = Eval("fb.connect(database=" + fbtest::SqlQuoted(path) + ")");
  TPythonConnection* native = ConnectionOf(conn.Get());
  ASSERT_NE(native, nullptr);

  EXPECT_FALSE(CheckTwoPhase(native));
  EXPECT_EQ(TakeError(), std::make_pair(std::string("kestro.firebird.NotSupportedError"),
                                        std::string("a two-phase transaction is not supported")));
  // Not taken from a pool: the connection keeps the version it was made with.
  EXPECT_EQ(native->GetPoolVersion(), 0);

  TPyRef closed(PyObject_CallMethod(conn.Get(), "close", nullptr));
  ASSERT_TRUE(closed);
  // Closed: the open check comes first.
  EXPECT_FALSE(CheckTwoPhase(ConnectionOf(conn.Get())));
  EXPECT_EQ(TakeError(), std::make_pair(std::string("kestro.firebird.InterfaceError"), std::string("connection is closed")));
}

}  // namespace
}  // namespace kestro
