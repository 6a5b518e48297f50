#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Units.h"

namespace kestro {
namespace {

// The units of the whole module start in one fixed order: the one platform/Units.h lists.
// A unit that moves in that list, or two that come to share a slot (whose order would then
// hang on the link order), show here.
TEST(StartOrder, TheUnitsStartInTheOrderOfTheList) {
  const std::vector<std::string> expected = {
      "CRFunctions", "CLRClasses", "PythonModuleInfo", "CRTimeStamp", "CRParser", "CRDataTypeMap", "CRRNG",
      "CREncryptionBlob", "CREncryption", "CRAccess", "CRConnectionPool", "CRConnectionString", "MemData",
      "MemDataFilter", "ScWebSocketClient", "ScRandom", "ScUtils", "ScASN1", "ScOIDNames", "ScSSLExtensions",
      "ScSecurityFramework", "ScSSLTypes", "ScThread", "ScVantor", "ScPipe", "ScLayers",
      "ScClientHandshakeLayer", "ScServerHandshakeLayer", "ScJson", "ScSignalRMessages", "ScSignalRProtocol",
      "ScSecureConnection", "ScHttp", "ScVioHttp", "PythonConnectionPool", "PythonModule", "IBCAlerter",
      "IBCArray", "IBCCall", "IBCClassesCommand", "IBCClasses", "IBCClassesConnectionCharset",
      "IBCClassesRecordSet", "IBCDataTypeMap", "IBCLoader", "IBCMetaData", "IBCParser", "PythonFirebirdModule"};
  std::vector<std::string> started;
  for (const char* name : StartedUnits()) started.emplace_back(name);
  EXPECT_EQ(started, expected);
}

}  // namespace
}  // namespace kestro
