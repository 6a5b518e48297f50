/*
 * Holds the settings a connection is requested with and decides when two requests may share a
 * pool. SetProp fills the HTTP, proxy and SSL option objects from numbered properties, so those
 * objects have to exist first, for example through CreateOptionObjects. AssignTo copies a whole
 * set into another object, and Equals compares two sets field by field, which is how a pool
 * manager matches a request to an existing pool. The text form covers only part of the settings
 * and takes no part in that match.
 */
#include "dataaccess/CRConnectionPoolParams.h"

#include "core/CLRClasses.h"
#include "dataaccess/CRAccessProps.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

[[noreturn]] void RaiseInvalidSetProp(int32_t prop) {
  const AnsiString id = IntToStr(prop);
  throw Exception(
      Format("Internal error in %s.\r\nInvalid %s: %s", {"TCRConnectionParameters.SetProp", "Prop", id}));
}

// The ordinal of an enumeration whose last value is `high`; "Invalid value <value> of
// property <prop>" outside 0..high.
int64_t EnumOrdinal(int32_t prop, const Variant& value, int64_t high) {
  // The range is checked on the 64-bit value, before the caller casts it to the enumeration, so a
  // large number cannot wrap round into a valid one. With a high of 2, the values 0 to 2 pass,
  // while -1 and 3 raise.
  const int64_t ordinal = value.AsInt64();
  if (ordinal < 0 || ordinal > high) {
    const AnsiString ordinalText = IntToStr(ordinal);
    const AnsiString propText = IntToStr(prop);
    throw Exception(Format("Invalid value %s of property %s", {ordinalText, propText}));
  }
  return ordinal;
}

// Turns a missing option object into an ArgumentException carrying the object's name, instead of a
// null dereference in SetProp.
template <class T>
T& Required(const std::unique_ptr<T>& options, const char* name) {
  if (options == nullptr) throw ArgumentException(name);
  return *options;
}

// None on both sides, or present on both and equal by the option class.
template <class T>
bool SameOptions(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
  // Two missing objects count as equal, but a missing one never equals a present one, even if the
  // present one holds only defaults. Past this line both pointers are valid.
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return a->Equals(b.get());
}

}  // namespace

// Creates an instance of the class this record describes, so a driver's descendant comes back as
// its own type. An instance of an unrelated class is deleted before the assertion is raised;
// otherwise the caller owns the result.
std::unique_ptr<TCRConnectionParameters> TCRConnectionParametersClass::Create() const {
  TObject* instance = CreateInstance();
  auto* parameters = dynamic_cast<TCRConnectionParameters*>(instance);
  if (parameters == nullptr) {
    delete instance;
    RaiseAssertion("CRConnectionPool", __LINE__, "The parameter class cannot be created");
  }
  return std::unique_ptr<TCRConnectionParameters>(parameters);
}

TCRConnectionParameters::TCRConnectionParameters() = default;
TCRConnectionParameters::~TCRConnectionParameters() = default;

const TCRConnectionParametersClass* TCRConnectionParameters::ParametersClass() const {
  const auto* result = dynamic_cast<const TCRConnectionParametersClass*>(ClassType());
  KESTRO_ASSERT(result != nullptr, "CRConnectionPool");
  return result;
}

// A destination of another kind goes to the inherited method before anything has been copied.
void TCRConnectionParameters::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TCRConnectionParameters*>(dest);
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->PoolId = PoolId;
  target->ConnectionString = ConnectionString;
  target->MinPoolSize = MinPoolSize;
  target->MaxPoolSize = MaxPoolSize;
  target->Username = Username;
  target->Password = Password;
  target->Server = Server;
  target->ConnectionLifeTime = ConnectionLifeTime;
  target->Validate = Validate;
  target->IOHandler = IOHandler;
  // Option objects are copied by content into those the target already has, so the two sides never
  // share one. A target without an object is not given one and loses that group of settings, and
  // Equals may then report a difference.
  if (target->SSLOptions != nullptr) target->SSLOptions->Assign(SSLOptions.get());
  if (target->HttpOptions != nullptr) target->HttpOptions->Assign(HttpOptions.get());
  if (target->ProxyOptions != nullptr) target->ProxyOptions->Assign(ProxyOptions.get());
}

AnsiString TCRConnectionParameters::GetUserServerText() const {
  return Format("Username=%s\rServer=%s\r", {Username, Server});
}

// Each entry ends with a carriage return, the last one included, so further text can be appended
// directly. Validate is added by hand as a word, giving "Validate=True" or "Validate=False".
AnsiString TCRConnectionParameters::GetPoolOptionsText() const {
  return Format("PoolId=%d\rMinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=",
                {PoolId, MinPoolSize, MaxPoolSize, ConnectionLifeTime}) +
         (Validate ? "True" : "False") + "\r";
}

// Every field takes part, so a different pool size alone leads to a separate pool. User name and
// server ignore case, while password and connection string do not: "Scott" and "SCOTT" can share a
// pool, "pw" and "PW" cannot. A setting left out here would let a request receive a connection
// opened with other settings.
bool TCRConnectionParameters::Equals(const TCRConnectionParameters* other) const {
  return other != nullptr && PoolId == other->PoolId && MinPoolSize == other->MinPoolSize &&
         MaxPoolSize == other->MaxPoolSize && ConnectionLifeTime == other->ConnectionLifeTime &&
         ConnectionString == other->ConnectionString && Password == other->Password &&
         SameText(Username, other->Username) && SameText(Server, other->Server) &&
         Validate == other->Validate && IOHandler == other->IOHandler &&
         SameOptions(SSLOptions, other->SSLOptions) && SameOptions(HttpOptions, other->HttpOptions) &&
         SameOptions(ProxyOptions, other->ProxyOptions);
}

// Each property changes one field of one option object. A missing object, a failed conversion or
// an ordinal out of range raises before the assignment, so the old value stays. The result is True
// whenever the call returns, since an unknown id raises.
bool TCRConnectionParameters::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prHttpEnabled:
      Required(HttpOptions, "HttpOptions").Enabled = value.AsBoolean();
      break;
    case prHttpUrl:
      Required(HttpOptions, "HttpOptions").Url = value.AsString();
      break;
    case prHttpUsername:
      Required(HttpOptions, "HttpOptions").Username = value.AsString();
      break;
    case prHttpPassword:
      Required(HttpOptions, "HttpOptions").Password = value.AsString();
      break;
    case prHttpToken:
      Required(HttpOptions, "HttpOptions").Token = value.AsString();
      break;
    case prHttpAuthenticationType: {
      THttpOptions& http = Required(HttpOptions, "HttpOptions");
      // The last enumeration value is passed as the upper limit, so a value added after it is
      // rejected until this argument changes too; the SOCKS version below works the same way.
      http.AuthenticationType = static_cast<THttpAuthenticationType>(EnumOrdinal(prop, value, atBearerToken));
      break;
    }
    case prHttpTrustServerCertificate:
      Required(HttpOptions, "HttpOptions").TrustServerCertificate = value.AsBoolean();
      break;
    case prProxyHostname:
      Required(ProxyOptions, "ProxyOptions").Hostname = value.AsString();
      break;
    case prProxyPort:
      Required(ProxyOptions, "ProxyOptions").Port = value.AsInteger();
      break;
    case prProxyUsername:
      Required(ProxyOptions, "ProxyOptions").Username = value.AsString();
      break;
    case prProxyPassword:
      Required(ProxyOptions, "ProxyOptions").Password = value.AsString();
      break;
    case prProxySocksVersion: {
      TProxyOptions& proxy = Required(ProxyOptions, "ProxyOptions");
      proxy.SocksVersion = static_cast<TCRSocksVersion>(EnumOrdinal(prop, value, svSocks5));
      break;
    }
    case prProxyResolveDNS:
      Required(ProxyOptions, "ProxyOptions").ResolveDNS = value.AsBoolean();
      break;
    case prProxyUseSystemSettings:
      Required(ProxyOptions, "ProxyOptions").UseSystemSettings = value.AsBoolean();
      break;
    case prSSLCA:
      Required(SSLOptions, "SSLOptions").CA = value.AsString();
      break;
    case prSSLCert:
      Required(SSLOptions, "SSLOptions").Cert = value.AsString();
      break;
    case prSSLKey:
      Required(SSLOptions, "SSLOptions").Key = value.AsString();
      break;
    case prSSLCipher:
      Required(SSLOptions, "SSLOptions").Cipher = value.AsString();
      break;
    case prSSLKeyPassword:
      Required(SSLOptions, "SSLOptions").KeyPassword = value.AsString();
      break;
    default:
      RaiseInvalidSetProp(prop);
  }
  return true;
}

// Leaves out the password, the connection string and the option objects. Two sets with the same
// text can therefore still differ, and Equals remains the test for sharing a pool.
AnsiString TCRConnectionParameters::AsString() const { return GetUserServerText() + GetPoolOptionsText(); }

// Replaces all three objects, so earlier settings in them are lost and pointers to the old ones
// become invalid. It belongs before SetProp or AssignTo fills this object.
void TCRConnectionParameters::CreateOptionObjects() {
  SSLOptions = std::make_unique<TSSLOptions>();
  HttpOptions = std::make_unique<THttpOptions>();
  ProxyOptions = std::make_unique<TProxyOptions>();
}

}  // namespace kestro
