/*
 * Checks the connection parameter set that serves as the key of a connection pool: copying it,
 * comparing it, turning it into text and setting its option fields by number. Assign and Equals
 * work on the key fields and skip Pool and PoolVersion, which a pool fills in as results. The SSL,
 * HTTP and proxy option objects are optional and stay null until CreateOptionObjects is called, so
 * most operations are tried with and without them. A derived set with one more field shows what a
 * driver has to override for a pool's copy to stay complete.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CLRClasses.h"
#include "dataaccess/CRConnectionPool.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

// Stand-ins for objects the set only refers to and compares by identity.
int handlerA = 0;
int handlerB = 0;
int poolA = 0;
// Only the address counts; the integers behind these pointers are not to be used as handler or
// pool objects.
TCRIOHandler* HandlerA() { return reinterpret_cast<TCRIOHandler*>(&handlerA); }
TCRIOHandler* HandlerB() { return reinterpret_cast<TCRIOHandler*>(&handlerB); }
TCRConnectionPool* PoolA() { return reinterpret_cast<TCRConnectionPool*>(&poolA); }

// A driver's set with one more key field.
class TRoleParameters : public TCRConnectionParameters {
  KESTRO_CLASS_META(TRoleParameters, TCRConnectionParameters, TCRConnectionParametersClass)
 public:
  // Runs on the source and writes into dest. When dest is not a role set, the inherited call still
  // copies the common fields and Role is left out.
  void AssignTo(TPersistent* dest) const override {
    inherited::AssignTo(dest);
    if (auto* target = dynamic_cast<TRoleParameters*>(dest)) target->Role = Role;
  }
  // The cast yields null both for a null argument and for a set without a role, and either one
  // compares as unequal.
  bool Equals(const TCRConnectionParameters* other) const override {
    const auto* o = dynamic_cast<const TRoleParameters*>(other);
    return o != nullptr && inherited::Equals(other) && Role == o->Role;
  }
  AnsiString Role;
};

// Every value set here differs from its default, so a field that Assign forgot would show up as a
// default in the copy. Pool, PoolVersion and the option objects are left alone for the tests to
// set.
void Fill(TCRConnectionParameters& p) {
  p.PoolId = 7;
  p.ConnectionString = "Database=/db/x.fdb;Port=3050";
  p.MinPoolSize = 2;
  p.MaxPoolSize = 20;
  p.Username = "sysdba";
  p.Server = "db.test";
  p.Password = "masterkey";
  p.ConnectionLifeTime = 60000;
  p.Validate = true;
  p.IOHandler = HandlerA();
}

// E is the exception class the caller expects; one of an unrelated class passes through and fails
// the test. If nothing is thrown, the failure is recorded here and an empty text is returned.
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

TEST(CRConnectionParameters, Defaults) {
  auto p = TCRConnectionParameters::StaticClass()->Create();
  EXPECT_EQ(p->PoolId, 0);
  EXPECT_EQ(p->ConnectionString, "");
  EXPECT_EQ(p->MinPoolSize, 0);
  EXPECT_EQ(p->MaxPoolSize, 100);
  EXPECT_EQ(p->Username, "");
  EXPECT_EQ(p->Server, "");
  EXPECT_EQ(p->Password, "");
  EXPECT_EQ(p->ConnectionLifeTime, 0u);
  EXPECT_FALSE(p->Validate);
  EXPECT_EQ(p->IOHandler, nullptr);
  EXPECT_EQ(p->Pool, nullptr);
  EXPECT_EQ(p->PoolVersion, 0);
  EXPECT_EQ(p->SSLOptions, nullptr);
  EXPECT_EQ(p->HttpOptions, nullptr);
  EXPECT_EQ(p->ProxyOptions, nullptr);

  p->CreateOptionObjects();
  ASSERT_NE(p->SSLOptions, nullptr);
  ASSERT_NE(p->HttpOptions, nullptr);
  ASSERT_NE(p->ProxyOptions, nullptr);
  EXPECT_TRUE(p->ProxyOptions->ResolveDNS);
  EXPECT_EQ(p->HttpOptions->AuthenticationType, atBasic);
  EXPECT_FALSE(p->SSLOptions->TrustServerCertificate);
}

TEST(CRConnectionParameters, AssignCopiesTheKeyNotTheOutputs) {
  TCRConnectionParameters source;
  Fill(source);
  // Both outputs get values other than their defaults, to show that Assign leaves them behind.
  source.Pool = PoolA();
  source.PoolVersion = 5;

  TCRConnectionParameters target;
  target.Assign(&source);
  EXPECT_EQ(target.PoolId, 7);
  EXPECT_EQ(target.ConnectionString, source.ConnectionString);
  EXPECT_EQ(target.MinPoolSize, 2);
  EXPECT_EQ(target.MaxPoolSize, 20);
  EXPECT_EQ(target.Username, "sysdba");
  EXPECT_EQ(target.Server, "db.test");
  EXPECT_EQ(target.Password, "masterkey");
  EXPECT_EQ(target.ConnectionLifeTime, 60000u);
  EXPECT_TRUE(target.Validate);
  EXPECT_EQ(target.IOHandler, HandlerA());
  EXPECT_EQ(target.Pool, nullptr);
  EXPECT_EQ(target.PoolVersion, 0);
  EXPECT_EQ(target.SSLOptions, nullptr) << "no option objects are created";
  // The sets still count as equal although PoolVersion is 5 in one and 0 in the other.
  EXPECT_TRUE(target.Equals(&source));
}

TEST(CRConnectionParameters, AssignFillsTheTargetsOptionObjects) {
  TCRConnectionParameters source;
  source.CreateOptionObjects();
  source.SSLOptions->CA = "ca.pem";
  source.HttpOptions->Url = "https://relay.test";
  source.ProxyOptions->Hostname = "proxy.test";

  TCRConnectionParameters target;
  target.CreateOptionObjects();
  // Remembers the address to show that Assign copies into the existing object rather than
  // replacing it, so pointers held elsewhere stay valid.
  TSSLOptions* ssl = target.SSLOptions.get();
  target.Assign(&source);
  EXPECT_EQ(target.SSLOptions.get(), ssl) << "the target keeps its own objects";
  EXPECT_EQ(target.SSLOptions->CA, "ca.pem");
  EXPECT_EQ(target.HttpOptions->Url, "https://relay.test");
  EXPECT_EQ(target.ProxyOptions->Hostname, "proxy.test");
  EXPECT_TRUE(target.Equals(&source));

  // A target with option objects cannot take them from a set without any.
  TCRConnectionParameters bare;
  // All three option objects are missing in the source; the text names the SSL class because that
  // one is the first to raise.
  EXPECT_EQ(MessageOf<EAssignError>([&] { target.Assign(&bare); }), "Cannot assign a nil to a TSSLOptions");
}

TEST(CRConnectionParameters, AssignToAnotherClassRaises) {
  TCRConnectionParameters params;
  TSSLOptions ssl;
  // The text names the source first and the target second, so the two directions give different
  // messages.
  EXPECT_EQ(MessageOf<EAssignError>([&] { ssl.Assign(&params); }),
            "Cannot assign a TCRConnectionParameters to a TSSLOptions");
  EXPECT_EQ(MessageOf<EAssignError>([&] { params.Assign(&ssl); }),
            "Cannot assign a TSSLOptions to a TCRConnectionParameters");
}

TEST(CRConnectionParameters, PoolCopyOfADerivedSetKeepsItsFields) {
  TRoleParameters source;
  Fill(source);
  source.Role = "reader";

  // What a pool does: a new set of the same class, then Assign.
  std::unique_ptr<TCRConnectionParameters> copy = source.ParametersClass()->Create();
  copy->Assign(&source);
  auto* role = dynamic_cast<TRoleParameters*>(copy.get());
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(role->Role, "reader");
  EXPECT_EQ(role->Username, "sysdba");
  EXPECT_TRUE(copy->Equals(&source));
  EXPECT_TRUE(source.Equals(copy.get()));

  // Role is now the only difference, and the call goes through a base pointer, so the result is
  // false only if the derived Equals runs.
  role->Role = "writer";
  EXPECT_FALSE(copy->Equals(&source));
}

TEST(CRConnectionParameters, Equals) {
  struct Case {
    const char* what;
    std::function<void(TCRConnectionParameters&)> change;
    bool equal;
  };
  // User name and server ignore the case of ASCII letters, while password and connection string
  // are compared exactly. The pool outputs do not count. An option object present in only one of
  // the sets makes them unequal, even if it holds nothing but defaults.
  const std::vector<Case> cases = {
      {"same", [](TCRConnectionParameters&) {}, true},
      {"Username case", [](TCRConnectionParameters& p) { p.Username = "SYSDBA"; }, true},
      {"Server case", [](TCRConnectionParameters& p) { p.Server = "DB.Test"; }, true},
      {"Username non-ASCII case", [](TCRConnectionParameters& p) { p.Username = "sysdb\xC3\x84"; }, false},
      {"Username", [](TCRConnectionParameters& p) { p.Username = "other"; }, false},
      {"Password case", [](TCRConnectionParameters& p) { p.Password = "MasterKey"; }, false},
      {"ConnectionString case", [](TCRConnectionParameters& p) { p.ConnectionString = "database=/db/x.fdb;Port=3050"; }, false},
      {"PoolId", [](TCRConnectionParameters& p) { p.PoolId = 8; }, false},
      {"MinPoolSize", [](TCRConnectionParameters& p) { p.MinPoolSize = 3; }, false},
      {"MaxPoolSize", [](TCRConnectionParameters& p) { p.MaxPoolSize = 21; }, false},
      {"ConnectionLifeTime", [](TCRConnectionParameters& p) { p.ConnectionLifeTime = 60001; }, false},
      {"Validate", [](TCRConnectionParameters& p) { p.Validate = false; }, false},
      {"IOHandler", [](TCRConnectionParameters& p) { p.IOHandler = HandlerB(); }, false},
      {"IOHandler none", [](TCRConnectionParameters& p) { p.IOHandler = nullptr; }, false},
      {"Pool", [](TCRConnectionParameters& p) { p.Pool = PoolA(); }, true},
      {"PoolVersion", [](TCRConnectionParameters& p) { p.PoolVersion = 9; }, true},
      {"SSL on one side", [](TCRConnectionParameters& p) { p.SSLOptions = std::make_unique<TSSLOptions>(); }, false},
      {"proxy on one side", [](TCRConnectionParameters& p) { p.ProxyOptions = std::make_unique<TProxyOptions>(); }, false},
  };
  TCRConnectionParameters base;
  Fill(base);
  // Both sets come from Fill, so the change in the row is their only difference. Comparing in both
  // directions shows that the order of the operands does not matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCRConnectionParameters other;
    Fill(other);
    c.change(other);
    EXPECT_EQ(base.Equals(&other), c.equal);
    EXPECT_EQ(other.Equals(&base), c.equal);
  }
  EXPECT_FALSE(base.Equals(nullptr));

  // A lifetime of 0 is an ordinary value in the comparison and does not match other lifetimes.
  TCRConnectionParameters lifeZero;
  TCRConnectionParameters lifeOne;
  lifeOne.ConnectionLifeTime = 1;
  EXPECT_FALSE(lifeZero.Equals(&lifeOne));
}

TEST(CRConnectionParameters, EqualsAsksTheOptionClasses) {
  TCRConnectionParameters a;
  TCRConnectionParameters b;
  a.CreateOptionObjects();
  b.CreateOptionObjects();
  EXPECT_TRUE(a.Equals(&b));

  struct Case {
    const char* what;
    std::function<void(TCRConnectionParameters&)> change;
    bool equal;
  };
  // Each option class decides which of its fields count. Enabled matters for SSL but not for HTTP,
  // and ResolveDNS is ignored, so two sets that compare as equal can still differ in such fields.
  const std::vector<Case> cases = {
      {"proxy ResolveDNS", [](TCRConnectionParameters& p) { p.ProxyOptions->ResolveDNS = false; }, true},
      {"proxy Hostname", [](TCRConnectionParameters& p) { p.ProxyOptions->Hostname = "p"; }, false},
      {"HTTP Enabled", [](TCRConnectionParameters& p) { p.HttpOptions->Enabled = true; }, true},
      {"HTTP Token", [](TCRConnectionParameters& p) { p.HttpOptions->Token = "t"; }, false},
      {"SSL Enabled", [](TCRConnectionParameters& p) { p.SSLOptions->Enabled = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCRConnectionParameters other;
    other.CreateOptionObjects();
    c.change(other);
    EXPECT_EQ(a.Equals(&other), c.equal);
  }
}

TEST(CRConnectionParameters, TextsHoldNoPassword) {
  TCRConnectionParameters fresh;
  // Each pair ends with a carriage return alone, the last one included, and an empty value still
  // gets its name.
  EXPECT_EQ(fresh.GetUserServerText(), "Username=\rServer=\r");
  EXPECT_EQ(fresh.GetPoolOptionsText(),
            "PoolId=0\rMinPoolSize=0\rMaxPoolSize=100\rConnectionLifeTime=0\rValidate=False\r");

  TCRConnectionParameters p;
  Fill(p);
  p.CreateOptionObjects();
  // Each secret has its own text, so a leak found below also tells which field it came from.
  p.HttpOptions->Password = "httpsecret";
  p.HttpOptions->Token = "tokensecret";
  p.ProxyOptions->Password = "proxysecret";
  p.SSLOptions->KeyPassword = "keysecret";
  EXPECT_EQ(p.GetUserServerText(), "Username=sysdba\rServer=db.test\r");
  EXPECT_EQ(p.GetPoolOptionsText(),
            "PoolId=7\rMinPoolSize=2\rMaxPoolSize=20\rConnectionLifeTime=60000\rValidate=True\r");
  // The full text is just the two parts joined, so a field added to either part also appears here.
  EXPECT_EQ(p.AsString(), p.GetUserServerText() + p.GetPoolOptionsText());
  for (const char* secret : {"masterkey", "httpsecret", "tokensecret", "proxysecret", "keysecret"}) {
    EXPECT_EQ(p.AsString().find(secret), std::string::npos) << secret;
  }
}

TEST(CRConnectionParameters, SetPropSetsTheOptionFields) {
  struct Case {
    int32_t prop;
    Variant value;
    std::function<bool(const TCRConnectionParameters&)> check;
  };
  using P = const TCRConnectionParameters&;
  // Ids 50 to 56 go to the HTTP options, 57 to 63 to the proxy options, and 65 to 68 and 73 to the
  // SSL options. Id 58 appears twice because the port is accepted both as the text "3128" and as
  // the number 1080. Enumerations arrive as numbers: 1 for id 55 gives atBearerToken, 2 for id 61
  // gives svSocks5.
  const std::vector<Case> cases = {
      {50, Variant(true), [](P p) { return p.HttpOptions->Enabled; }},
      {51, Variant("https://relay.test"), [](P p) { return p.HttpOptions->Url == "https://relay.test"; }},
      {52, Variant("hu"), [](P p) { return p.HttpOptions->Username == "hu"; }},
      {53, Variant("hp"), [](P p) { return p.HttpOptions->Password == "hp"; }},
      {54, Variant("tok"), [](P p) { return p.HttpOptions->Token == "tok"; }},
      {55, Variant(1), [](P p) { return p.HttpOptions->AuthenticationType == atBearerToken; }},
      {56, Variant(true), [](P p) { return p.HttpOptions->TrustServerCertificate; }},
      {57, Variant("proxy.test"), [](P p) { return p.ProxyOptions->Hostname == "proxy.test"; }},
      {58, Variant("3128"), [](P p) { return p.ProxyOptions->Port == 3128; }},
      {59, Variant("pu"), [](P p) { return p.ProxyOptions->Username == "pu"; }},
      {60, Variant("pp"), [](P p) { return p.ProxyOptions->Password == "pp"; }},
      {61, Variant(2), [](P p) { return p.ProxyOptions->SocksVersion == svSocks5; }},
      {62, Variant(false), [](P p) { return !p.ProxyOptions->ResolveDNS; }},
      {63, Variant(true), [](P p) { return p.ProxyOptions->UseSystemSettings; }},
      {65, Variant("ca.pem"), [](P p) { return p.SSLOptions->CA == "ca.pem"; }},
      {66, Variant("cert.pem"), [](P p) { return p.SSLOptions->Cert == "cert.pem"; }},
      {67, Variant("key.pem"), [](P p) { return p.SSLOptions->Key == "key.pem"; }},
      {68, Variant("AES256"), [](P p) { return p.SSLOptions->Cipher == "AES256"; }},
      {73, Variant("kpw"), [](P p) { return p.SSLOptions->KeyPassword == "kpw"; }},
      {58, Variant(1080), [](P p) { return p.ProxyOptions->Port == 1080; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    // A new set for each row, so a switch turned on by one id cannot be mistaken for the effect of
    // another.
    TCRConnectionParameters p;
    p.CreateOptionObjects();
    EXPECT_TRUE(p.SetProp(c.prop, c.value));
    EXPECT_TRUE(c.check(p));
    // The certificate switches stay off unless their own id sets them.
    if (c.prop != 56) {
      EXPECT_FALSE(p.HttpOptions->TrustServerCertificate);
    }
    // This holds for id 56 as well: it sets the HTTP switch and leaves the SSL one of the same
    // name off.
    EXPECT_FALSE(p.SSLOptions->TrustServerCertificate);
    EXPECT_FALSE(p.SSLOptions->IgnoreServerCertificateValidity);
    EXPECT_FALSE(p.SSLOptions->IgnoreServerCertificateConstraints);
    EXPECT_FALSE(p.SSLOptions->IgnoreServerCertificateInsecurity);
  }
}

TEST(CRConnectionParameters, SetPropFailures) {
  TCRConnectionParameters p;
  p.CreateOptionObjects();
  // These include the gaps and edges of the accepted ids, such as 49, 64, 69 to 72 and 74. The
  // option objects exist here, so the id itself is what gets refused.
  for (int32_t prop : {0, 49, 64, 69, 70, 71, 72, 74, 82, 83}) {
    SCOPED_TRACE(prop);
    EXPECT_EQ(MessageOf<Exception>([&] { p.SetProp(prop, Variant(true)); }),
              "Internal error in TCRConnectionParameters.SetProp.\r\nInvalid Prop: " + std::to_string(prop));
  }
  // 2 is accepted for id 61 and 3 is not; -1 lies below the range of id 55. The value is checked
  // before it is stored, so both fields keep their defaults.
  EXPECT_EQ(MessageOf<Exception>([&] { p.SetProp(61, Variant(3)); }), "Invalid value 3 of property 61");
  EXPECT_EQ(MessageOf<Exception>([&] { p.SetProp(55, Variant(-1)); }), "Invalid value -1 of property 55");
  EXPECT_EQ(p.ProxyOptions->SocksVersion, svNoSocks);
  EXPECT_EQ(p.HttpOptions->AuthenticationType, atBasic);

  // Without option objects the id names the missing object, and no value is shown.
  TCRConnectionParameters bare;
  struct Case {
    int32_t prop;
    const char* object;
  };
  for (const Case c : {Case{50, "HttpOptions"}, Case{53, "HttpOptions"}, Case{55, "HttpOptions"},
                       Case{57, "ProxyOptions"}, Case{60, "ProxyOptions"}, Case{61, "ProxyOptions"},
                       Case{65, "SSLOptions"}, Case{73, "SSLOptions"}}) {
    SCOPED_TRACE(c.prop);
    // The whole message is compared, so it can hold nothing but the object's name. That matters
    // for ids 53, 60 and 73, whose values are passwords.
    EXPECT_EQ(MessageOf<ArgumentException>([&] { bare.SetProp(c.prop, Variant(1)); }), c.object);
  }
}

}  // namespace
}  // namespace kestro
