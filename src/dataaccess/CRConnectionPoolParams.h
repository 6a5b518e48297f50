// The parameter set that identifies a connection pool.
//
// A caller fills a TCRConnectionParameters with the pool settings and the identity of the
// connection it wants (user, server, password, the connection string its builder wrote)
// and hands it to a pool manager, which lends from the pool whose own copy of the set
// Equals it. A pool makes that copy through the set's class: a new set of the same class
// (ParametersClass()->Create()) that then Assigns the given one. A derived set with more
// fields must therefore extend AssignTo and Equals alike, and declare itself with
// KESTRO_CLASS_META(Name, Parent, TCRConnectionParametersClass).
//
// Pool and PoolVersion are outputs: the pool manager writes them on a request and the
// caller reads them right after it; they are neither copied nor compared.
//
// The three option objects are none until CreateOptionObjects; the set owns them. No text
// of a set (GetUserServerText, GetPoolOptionsText, AsString) holds a password, and no
// failure message holds a value.
//
// A set is not locked: its user must not change it while a pool manager reads it.
#pragma once

#include <cstdint>
#include <memory>

#include "net/CRVioOptions.h"
#include "platform/Classes.h"
#include "platform/Persistent.h"
#include "platform/Secret.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TCRConnectionParameters;
class TCRConnectionPool;
class TCRIOHandler;

// The class record of the parameter sets, with their virtual constructor.
class TCRConnectionParametersClass : public TClass {
 public:
  using TClass::TClass;
  // A new set of this class with every field at its default (EAssertionFailed when the
  // class cannot be created without arguments).
  std::unique_ptr<TCRConnectionParameters> Create() const;
};

class TCRConnectionParameters : public TPersistent {
  KESTRO_CLASS_META(TCRConnectionParameters, TPersistent, TCRConnectionParametersClass)
 public:
  TCRConnectionParameters();
  ~TCRConnectionParameters() override;
  TCRConnectionParameters(const TCRConnectionParameters&) = delete;
  TCRConnectionParameters& operator=(const TCRConnectionParameters&) = delete;

  // The class record of this set (EAssertionFailed for a class declared without
  // TCRConnectionParametersClass).
  const TCRConnectionParametersClass* ParametersClass() const;

  // Into another TCRConnectionParameters: copies PoolId, ConnectionString, MinPoolSize,
  // MaxPoolSize, Username, Password, Server, ConnectionLifeTime, Validate and IOHandler,
  // then makes each option object the target has Assign this set's one (the assignment
  // error when this set has none of that kind). Any other target raises the assignment
  // error.
  void AssignTo(TPersistent* dest) const override;
  // "Username=<Username>\rServer=<Server>\r".
  virtual AnsiString GetUserServerText() const;
  // "PoolId=..\rMinPoolSize=..\rMaxPoolSize=..\rConnectionLifeTime=..\rValidate=True|False\r".
  virtual AnsiString GetPoolOptionsText() const;
  // The pool key comparison: False for none; PoolId, MinPoolSize, MaxPoolSize,
  // ConnectionLifeTime, Validate equal; ConnectionString and Password equal byte for byte;
  // Username and Server equal ignoring ASCII case; the same IOHandler; each option object
  // absent on both sides, or present on both and equal by its class.
  virtual bool Equals(const TCRConnectionParameters* other) const;
  // Sets one option field by property id, the value converted to the field's type, and
  // answers True: 50-56 the HTTP options (Enabled, Url, Username, Password, Token,
  // AuthenticationType, TrustServerCertificate), 57-63 the proxy options (Hostname, Port,
  // Username, Password, SocksVersion, ResolveDNS, UseSystemSettings), 65-68 the SSL CA,
  // Cert, Key and Cipher, 73 the SSL KeyPassword. An option object that is none raises
  // ArgumentException with its name ("HttpOptions", "ProxyOptions", "SSLOptions"); an
  // ordinal outside its enumeration raises "Invalid value <value> of property <id>"; any
  // other id raises "Internal error in TCRConnectionParameters.SetProp.\r\nInvalid Prop: <id>".
  virtual bool SetProp(int32_t prop, const Variant& value);
  // GetUserServerText followed by GetPoolOptionsText.
  virtual AnsiString AsString() const;

  // Replaces the three option objects by new ones at their defaults.
  void CreateOptionObjects();

  std::unique_ptr<TSSLOptions> SSLOptions;
  std::unique_ptr<THttpOptions> HttpOptions;
  std::unique_ptr<TProxyOptions> ProxyOptions;
  int32_t PoolId = 0;
  // The connection string holds the password: it and Password live in buffers that are
  // wiped when they change and when the parameters (a pool's key among them) go.
  TSecret ConnectionString;
  // Idle connections down to which validation lets the pool shrink.
  int32_t MinPoolSize = 0;
  // Connections lent at one time, and the size of the idle queue.
  int32_t MaxPoolSize = 100;
  AnsiString Username;
  AnsiString Server;
  TSecret Password;
  // Milliseconds since a connection was last connected after which the pool drops it;
  // 0 is no limit.
  uint32_t ConnectionLifeTime = 0;
  // Check every idle connection before lending it.
  bool Validate = false;
  // Given to new connections; compared by identity; not owned.
  TCRIOHandler* IOHandler = nullptr;
  // Outputs of the overflow pool manager: the pool that served the last request and its
  // validate version then (0 for a pool that is not a local pool).
  TCRConnectionPool* Pool = nullptr;
  int32_t PoolVersion = 0;
};

}  // namespace kestro
