#include <gtest/gtest.h>

#include "net/CRVioOptions.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

namespace second_copy {
class TSSHOptions : public kestro::TSSHOptions {
  KESTRO_CLASS(TSSHOptions, kestro::TSSHOptions)
};
}  // namespace second_copy

// The SSH options are copied but never compared.
template <class T>
concept HasEquals = requires(const T& a) { a.Equals(&a); };
static_assert(!HasEquals<TSSHOptions>);
static_assert(HasEquals<TSSLOptions>);

TEST(SSHOptions, DefaultsAndCopy) {
  const TSSHOptions fresh;
  EXPECT_FALSE(fresh.Enabled);
  EXPECT_EQ(fresh.Hostname, "");
  EXPECT_EQ(fresh.Port, 0);
  EXPECT_EQ(fresh.Path, "");

  TSSHOptions source;
  source.Enabled = true;
  source.Hostname = "ssh.test";
  source.Port = 22;
  source.Username = "user";
  source.Password = "pw";
  source.ClientKey = "client";
  source.ClientKeyPassword = "ckpw";
  source.ServerKey = "server";
  source.Path = "/keys";

  second_copy::TSSHOptions target;
  target.Assign(&source);
  EXPECT_TRUE(target.Enabled);
  EXPECT_EQ(target.Hostname, "ssh.test");
  EXPECT_EQ(target.Port, 22);
  EXPECT_EQ(target.Username, "user");
  EXPECT_EQ(target.Password, "pw");
  EXPECT_EQ(target.ClientKey, "client");
  EXPECT_EQ(target.ClientKeyPassword, "ckpw");
  EXPECT_EQ(target.ServerKey, "server");
  EXPECT_EQ(target.Path, "/keys");

  TProxyOptions proxy;
  try {
    proxy.Assign(&source);
    ADD_FAILURE() << "no exception";
  } catch (const EAssignError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TSSHOptions to a TProxyOptions");
  }
}

}  // namespace
}  // namespace kestro
