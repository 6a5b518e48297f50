// What the extension tests share: extensions written as an Extensions SEQUENCE and read
// back through the extension list's factory.
#pragma once

#include <string>
#include <vector>

#include "secure/pki/ScASN1TestUtils.h"
#include "secure/pki/ScCertificateExtensions.h"

namespace kestro::sctest {

struct TExtensionRow {
  std::string oid;
  bool critical = false;
  TBytes contents;
};

// The DER of an Extensions SEQUENCE holding the rows in order (30 00 for none).
inline TBytes ExtensionsDer(const std::vector<TExtensionRow>& rows) {
  TBytes der{0x30, 0x00};
  if (rows.empty()) return der;
  TScASN1Compiler c;
  c.Parse(asn1_EXTENSIONS_DESC);
  c.Root()->SetCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    TScLexemInfo* item = c.Root()->GetItem(static_cast<int>(i));
    item->LexemByName("ExtnID")->SetAsOID(rows[i].oid);
    if (rows[i].critical) item->LexemByName("Critical")->SetAsBoolean(true);
    item->LexemByName("ExtnValue")->SetAsBytes(rows[i].contents);
  }
  c.Build(der);
  return der;
}

// Decodes the rows' Extensions SEQUENCE into the list; false when it does not decode as
// one. Errors of the typed extensions propagate.
inline bool DecodeExtensions(TScExtensions& list, const std::vector<TExtensionRow>& rows) {
  TScASN1Compiler d;
  if (!d.ParseData(asn1_EXTENSIONS_DESC, ExtensionsDer(rows))) return false;
  list.Decode(d.Root());
  return true;
}

}  // namespace kestro::sctest
