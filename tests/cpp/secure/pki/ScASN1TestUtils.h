// What the DER engine tests share: descriptions compiled from test texts, decoding hex
// data, and the window of a node.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScASN1.h"

namespace kestro::sctest {

// A compiler over a description written in the test.
class TDescription {
 public:
  explicit TDescription(std::string_view text) : tree_(TScASN1Compiler::Compile(text)) {}

  const TScRootLexemInfo& Tree() const { return *tree_; }
  // Decodes the hex data; the compiler keeps the tree.
  bool Decode(std::string_view hex) { return compiler_.ParseData(*tree_, FromHex(hex)); }
  bool DecodeBytes(const TBytes& data) { return compiler_.ParseData(*tree_, data); }
  // A fresh empty tree to fill.
  void New() { compiler_.Parse(*tree_); }
  TScLexemInfo* operator[](std::string_view name) { return compiler_.LexemByName(name); }
  TScASN1Compiler& Compiler() { return compiler_; }
  std::string Build() {
    TBytes out;
    compiler_.Build(out);
    return Hex(out);
  }

 private:
  std::unique_ptr<TScRootLexemInfo> tree_;
  TScASN1Compiler compiler_;
};

// "offset:headerLen:size" of a node.
inline std::string Window(const TScLexemInfo* node) {
  if (node == nullptr) return "nil";
  return std::to_string(node->GetOffset()) + ":" + std::to_string(node->HeaderLen()) + ":" +
         std::to_string(node->Size());
}

}  // namespace kestro::sctest
