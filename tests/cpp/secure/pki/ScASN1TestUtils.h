// What the DER engine tests share: descriptions compiled from test texts, decoding hex
// data, and the window of a node.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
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

// One line of `openssl asn1parse`.
struct TParsedLine {
  int64_t offset = 0;
  int depth = 0;
  int hl = 0;
  int64_t length = 0;
};

// The lines of `openssl asn1parse -inform DER`, by offset.
inline std::map<int64_t, TParsedLine> AsnParse(const std::string& file) {
  std::map<int64_t, TParsedLine> lines;
  std::istringstream in(RunOk("openssl asn1parse -inform DER -in " + file));
  std::string line;
  while (std::getline(in, line)) {
    TParsedLine p;
    if (sscanf(line.c_str(), " %ld:d=%d hl=%d l=%ld", &p.offset, &p.depth, &p.hl, &p.length) == 4)
      lines[p.offset] = p;
  }
  return lines;
}

// The Window a node over the element at offset has; an explicitly tagged node spans both
// headers and has the inner element's length.
inline std::string ParsedWindow(const std::map<int64_t, TParsedLine>& lines, int64_t offset, bool explicitTag = false) {
  auto it = lines.find(offset);
  if (it == lines.end()) return "missing";
  if (!explicitTag) return std::to_string(offset) + ":" + std::to_string(it->second.hl) + ":" + std::to_string(it->second.length);
  auto inner = std::next(it);
  return std::to_string(offset) + ":" + std::to_string(it->second.hl + inner->second.hl) + ":" +
         std::to_string(inner->second.length);
}


// One to six random edits of the data: changed bytes, flipped bits, inserted hostile
// headers, truncation and copied runs.
inline void Mutate(TBytes& data, std::mt19937& random) {
  static const char* const kPieces[] = {"3080", "0000", "a080", "a0", "0481", "8180", "88ffffffffffffffff",
                                        "89", "1f", "0500", "3000", "30", "31", "02", "0680"};
  const int edits = 1 + static_cast<int>(random() % 6);
  for (int e = 0; e < edits && !data.empty(); ++e) {
    const size_t at = random() % data.size();
    switch (random() % 5) {
      case 0:
        data[at] = static_cast<uint8_t>(random());
        break;
      case 1:
        data[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 2: {
        const TBytes piece = FromHex(kPieces[random() % std::size(kPieces)]);
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
        break;
      }
      case 3:
        data.resize(at);
        break;
      default: {
        const size_t count = std::min<size_t>(random() % 64, data.size() - at);
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(random() % data.size()), data.begin() + at,
                    data.begin() + at + count);
        break;
      }
    }
  }
}

// Runs fn in a child process; answers how the child ended ("exit 0" when it returned).
template <class F>
std::string InChild(F fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 0;
    try {
      fn();
    } catch (...) {
      rc = 3;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "stopped";
}

}  // namespace kestro::sctest
