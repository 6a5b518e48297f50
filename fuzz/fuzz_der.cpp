// DER: the ASN.1 reader over descriptions of a certificate, lists and choices, every node
// read, and the tree built again.
#include <memory>

#include "FuzzCommon.h"
#include "secure/pki/ScASN1.h"

using namespace kestro;

namespace {

// Walks depth first, the node before its descendants. The two reads share an Attempt of their own,
// so a node whose value cannot be read does not stop the walk below or beside it.
void ReadAll(TScLexemInfo& node) {
  fuzz::Attempt([&] {
    node.GetAsString();
    node.GetEncodedData();
  });
  // Leaves end the recursion here; the test also makes the static_cast below valid.
  if (!IsA<TScComplexLexemInfo>(&node)) return;
  auto& complex = static_cast<TScComplexLexemInfo&>(node);
  for (int i = 0; i < complex.ChildCount(); ++i) ReadAll(*complex.Child(i));
  for (int i = 0; i < complex.GetCount(); ++i) ReadAll(*complex.GetItem(i));
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size) {
  // Static, so the descriptions are compiled on the first input only and later inputs reuse them.
  static const std::unique_ptr<TScRootLexemInfo> descriptions[] = {
      TScASN1Compiler::Compile(
          "SEQ {\"TBS\" SEQ {\"Version\" OPTIONAL [0] INT, \"Serial\" INT, \"Sig\" SEQ {OID, OPTIONAL ANY}, "
          "\"Issuer\" SEQ[] {SET[] {SEQ {OID, ANY}}}, SEQ {CHOICE {UTCTIME, GENTIME}, CHOICE {UTCTIME, GENTIME}}, "
          "SEQ[] {SET[] {SEQ {OID, ANY}}}, SEQ {SEQ {OID, OPTIONAL ANY}, BIT}, OPTIONAL [1] IMPLICIT BIT, "
          "OPTIONAL [2] IMPLICIT BIT, OPTIONAL [3] SEQ[] {SEQ {OID, OPTIONAL BOOL, OCTSTR}}}, SEQ {OID, OPTIONAL ANY}, "
          "BIT}"),
      TScASN1Compiler::Compile("SEQ {ANY, ANY, ANY}"),
      TScASN1Compiler::Compile("\"A\" ANY, OPTIONAL ANY"),
      TScASN1Compiler::Compile("SEQ[] {CHOICE {\"S\" SEQ {ANY}, \"T\" [0] CHOICE {INT, BOOL}, \"U\" [1] IMPLICIT "
                               "SET[] {OCTSTR {SEQ {INT}}}, \"B\" BIT {SEQ {OID, ANY}}}}"),
      TScASN1Compiler::Compile("ARRAY[] {SEQ {\"K\" OPTIONAL [0] ANY, \"O\" OID(1.2.3), NULL}}"),
  };
  const TBytes der = fuzz::BytesOf(data, size);
  for (const auto& description : descriptions) {
    // A new compiler for each description keeps the tree of one parse out of the next.
    TScASN1Compiler compiler;
    fuzz::Attempt([&] { compiler.ParseData(*description, der); });
    // The tree is tested rather than the outcome of ParseData, so whatever tree is present after a
    // failed parse is walked too.
    if (compiler.Tree() != nullptr) ReadAll(*compiler.Tree());
    fuzz::Attempt([&] {
      TBytes rebuilt;
      compiler.Build(rebuilt);
    });
  }
}
