/*
 * Checks the binary form of a persistent object's properties, byte for byte. TSample declares its
 * properties through a TFiler, and the same declarations serve both writing and loading. A
 * property is stored as a length-prefixed name, a type byte and its data; a zero where a name
 * length would stand ends the list. Damaged streams must fail with exact error texts.
 */
#include "platform/Filer.h"

#include <gtest/gtest.h>

#include <string>

#include "../common/ExpectError.h"
#include "../common/StreamedProperties.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

using namespace std::string_literals;

// Published values with defaults, and a custom property of two values with its own rule.
class TSample : public TPersistent {
  KESTRO_CLASS(TSample, TPersistent)
 public:
  // Must equal the default passed to DefineValue: a property at its default is left out of the
  // stream, so loading relies on a fresh object already holding it.
  int32_t Number = 7;
  bool Flag = true;
  AnsiString Name = "none";
  AnsiString Left, Right;  // the custom "Pair", streamed when either is set

 protected:
  void DefinePublishedProperties(TFiler* filer) override {
    TPersistent::DefinePublishedProperties(filer);
    filer->DefineValue("Number", Number, 7);
    filer->DefineValue("Flag", Flag, true);
    filer->DefineValue("Name", Name, "none");
  }
  void DefineProperties(TFiler* filer) override {
    TPersistent::DefineProperties(filer);
    filer->DefineProperty(
        "Pair",
        [this](TReader& reader) {
          // Has to read in the order the writer lambda writes, since the two values carry no names
          // of their own.
          Left = reader.ReadString();
          Right = reader.ReadString();
        },
        [this](TWriter& writer) {
          writer.WriteString(Left);
          writer.WriteString(Right);
        },
        !Left.empty() || !Right.empty());
  }
};

TEST(Filer, DefaultsAreNotStoredAndValuesReadBack) {
  TSample sample;
  EXPECT_EQ(StreamProperties(sample), std::string(1, '\0'));

  sample.Number = -70000;
  sample.Flag = false;
  sample.Name = "a\0b"s;
  sample.Right = "r";
  const std::string bytes = StreamProperties(sample);
  // -70000 is 0xFFFEEE90, widened here to eight little-endian bytes. "\x04" and "Flag" are
  // separate literals because F is a hex digit and would extend the escape.
  EXPECT_EQ(bytes, "\x06Number\x03\x90\xee\xfe\xff\xff\xff\xff\xff"
                   "\x04" "Flag\x01"
                   "\x04Name\x04\x03\0\0\0a\0b"
                   "\x04Pair\x04\0\0\0\0\x04\x01\0\0\0r"
                   "\0"s);
  TSample read;
  LoadProperties(read, bytes);
  EXPECT_EQ(read.Number, -70000);
  EXPECT_FALSE(read.Flag);
  EXPECT_EQ(read.Name, sample.Name);
  EXPECT_EQ(read.Left, "");
  EXPECT_EQ(read.Right, "r");

  // Names are matched without regard to ASCII case.
  TSample upper;
  LoadProperties(upper, "\x04NAME\x04\x01\0\0\0x\0"s);
  EXPECT_EQ(upper.Name, "x");
}

TEST(Filer, DamagedStreamsAreRefused) {
  struct TCase {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // The oversized number is 00 00 00 00 01 00 00 00, which is 2^32; cut to 32 bits it would pass
  // as 0.
  const TCase cases[] = {
      {"unknown property", "\x04Size\x01\0"s, "Property Size does not exist"},
      {"text for a number", "\x06Number\x04\0\0\0\0\0"s, "Invalid property value"},
      {"number beyond 32 bits", "\x06Number\x03\0\0\0\0\x01\0\0\0\0"s, "Invalid property value"},
      {"unknown value type", "\x04" "Flag\x09\0"s, "Invalid property value"},
      {"text longer than the stream", "\x04Name\x04\xff\xff\xff\xff"s, "Stream read error"},
      {"no end of the list", "\x04" "Flag\x01"s, "Stream read error"},
      {"name cut short", "\x08Na"s, "Stream read error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSample sample;
    ExpectError<EReadError>([&] { LoadProperties(sample, c.bytes); }, c.message);
  }

  class TBadName : public TPersistent {
   protected:
    void DefineProperties(TFiler* filer) override {
      // 256 characters is one more than a single length byte can express. The name is refused even
      // though the last argument says there is nothing to store.
      filer->DefineProperty(std::string(256, 'n'), nullptr, nullptr, false);
    }
  } badName;
  TMemoryStream stream;
  ExpectError<EWriteError>([&] { TWriter(stream).WriteProperties(badName); }, "Invalid property name");
}

}  // namespace
}  // namespace kestro
