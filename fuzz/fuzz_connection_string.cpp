// Connection strings: the parse of the Firebird builder (pairs, quotes, comments, secrets),
// the properties it sets on a connection, and the masked text written back.
#include "FuzzCommon.h"
#include "dataaccess/CRAccessProps.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCConnectionString.h"

using namespace kestro;

void FuzzOne(const uint8_t* data, size_t size) {
  const std::string text = fuzz::TextOf(data, size);
  auto connection = NewConnection<TGDSConnection>();
  std::unique_ptr<TConnectionStringBuilder> builder = TIBCConnectionStringBuilder::StaticClass()->Create(
      GetPropAccessor(connection.get()), SetPropAccessor(connection.get()));
  fuzz::Attempt([&] {
    std::vector<TConnectionStringPair> pairs;
    builder->ParseConnectionString(text, true, &pairs);
  });
  fuzz::Attempt([&] {
    builder->SetConnectionString(text);
    (void)builder->GetConnectionString();
  });
}
