// Set-up shared by the Firebird tests that work on a live database: the message of a
// raised error, a connection with its started default transaction on a fixture database,
// the gtest fixtures that open a fixture class on a new embedded or test-server database,
// and the SQL text with literals in place of the "?" parameters.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "firebird/IBCClasses.h"
#include "platform/Exceptions.h"

namespace kestro::fbtest {

// The message of the error the action raises, or "(no error)".
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// A connection to a fixture database, its default transaction and a command on them.
class TLiveDb {
 public:
  // Connects to the target (tune, when given, sets properties of the new connection
  // first) and starts the default transaction.
  void ConnectDb(const TDbTarget& target, const std::function<void(TGDSConnection&)>& tune = {}) {
    target_ = target;
    connection_ = NewTargetConnection(target_);
    if (tune) tune(*connection_);
    connection_->Connect("");
    transaction_ = connection_->GetGDSTransaction();
    transaction_->StartTransaction();
  }

  // Runs the statements, commits them and starts the transaction again.
  template <class Statements>
  void CommitDdl(const Statements& statements) {
    for (const auto& sql : statements) transaction_->ExecuteImmediate(sql);
    transaction_->Commit();
    transaction_->StartTransaction();
  }
  void CommitDdl(std::initializer_list<const char*> statements) { CommitDdl<std::initializer_list<const char*>>(statements); }

  // A new command on the connection and transaction with the SQL (the one before it goes).
  TGDSCommand& Command(const std::string& sql) {
    command_ = std::make_unique<TGDSCommand>();
    command_->SetConnection(connection_.get());
    command_->SetTransaction(transaction_);
    command_->SetSQL(sql);
    return *command_;
  }

  // Drops the command, rolls back an open transaction and drops the connection.
  void CloseDb() {
    command_.reset();
    if (transaction_ != nullptr && connection_ != nullptr && transaction_->GetInTransaction()) transaction_->Rollback();
    connection_.reset();
    transaction_ = nullptr;
  }

  TDbTarget target_;
  TGDSConnectionPtr connection_;
  TGDSTransaction* transaction_ = nullptr;
  std::unique_ptr<TGDSCommand> command_;
};

// Fixture::Open(target) on a new embedded database before each test, Fixture::Close()
// after it.
template <class Fixture>
class TEmbeddedLiveTest : public FirebirdTest, public Fixture {
 protected:
  void SetUp() override {
    FirebirdTest::SetUp();
    this->Open(EmbeddedTarget(CreateEmbeddedDb()));
  }
  void TearDown() override {
    this->Close();
    FirebirdTest::TearDown();
  }
};

// The same on a new database of the test server; skipped without one.
template <class Fixture>
class TServerLiveTest : public FirebirdServerTest, public Fixture {
 protected:
  void SetUp() override {
    FirebirdServerTest::SetUp();
    if (IsSkipped()) return;
    this->Open(ServerTarget(CreateServerDb()));
  }
  void TearDown() override {
    this->Close();
    FirebirdServerTest::TearDown();
  }
};

// The SQL with every "?" outside quotes replaced by the literal 1 (Firebird converts it
// for a text column), so that a generated statement can be prepared as it stands.
inline std::string WithLiterals(const std::string& sql) {
  std::string out;
  char quote = 0;
  for (char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      out += "1";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace kestro::fbtest
