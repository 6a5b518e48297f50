// Memory for secrets: the secret text type and the wiping helpers for texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/Secret.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

// Every byte of the text's buffer (its whole capacity) is zero.
bool AllZero(const AnsiString& text) {
  return std::all_of(text.data(), text.data() + text.capacity(), [](char c) { return c == 0; });
}

TEST(Secret, HoldsCopiesMovesAndClears) {
  TSecret secret("pass;word");
  EXPECT_EQ(secret.View(), "pass;word");
  EXPECT_STREQ(secret.CStr(), "pass;word");
  EXPECT_EQ(secret.Size(), 9u);

  TSecret copy(secret);
  EXPECT_TRUE(copy == secret);
  TSecret moved(std::move(copy));
  EXPECT_EQ(moved.View(), "pass;word");
  EXPECT_TRUE(copy.Empty());  // NOLINT(bugprone-use-after-move): a move leaves nothing behind

  moved.Append("!");
  moved.Append(moved.View().substr(0, 4));  // a part of its own text
  EXPECT_EQ(moved.View(), "pass;word!pass");
  moved.Assign(moved.View().substr(5, 4));
  EXPECT_EQ(moved.View(), "word");
  moved = "x";
  EXPECT_TRUE(moved == "x");
  moved.Clear();
  EXPECT_TRUE(moved.Empty());
  EXPECT_STREQ(moved.CStr(), "");

  TSecret assigned;
  assigned = secret;
  EXPECT_EQ(assigned.View(), "pass;word");
  assigned = TSecret("other");
  EXPECT_EQ(assigned.View(), "other");
}

TEST(Secret, WipeOverwritesTheWholeBuffer) {
  for (const std::string& value : {std::string("short"), std::string(100, 's')}) {
    AnsiString text = value;
    text.resize(2);  // the bytes beyond the size are still in the buffer
    SecureWipe(text);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(AllZero(text));
  }
}

TEST(Secret, AppendAndAssignLeaveNoOldBuffer) {
  AnsiString text = "abc";
  for (int i = 0; i < 50; ++i) SecureAppend(text, "0123456789");
  SecureAppend(text, ';');
  EXPECT_EQ(text.size(), 3u + 500u + 1u);
  EXPECT_EQ(text.substr(0, 13), "abc0123456789");
  EXPECT_EQ(text.back(), ';');

  AnsiString target(64, 'p');
  SecureAssign(target, AnsiString("new"));
  EXPECT_EQ(target, "new");

  AnsiString a(40, 'a');
  AnsiString b(40, 'b');
  {
    TWipeOnExit wipe{&a, &b, nullptr};
  }
  EXPECT_TRUE(a.empty() && AllZero(a));
  EXPECT_TRUE(b.empty() && AllZero(b));
}

TEST(Secret, VariantWipe) {
  Variant text(AnsiString(40, 'v'));
  text.Wipe();
  EXPECT_TRUE(text.IsEmpty());
  Variant number(5);
  number.Wipe();
  EXPECT_TRUE(number.IsEmpty());
}

}  // namespace
}  // namespace kestro
