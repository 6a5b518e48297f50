/*
 * Turns a TGUID into its braced text and back, compares two of them and makes random ones. Parsing
 * has a single core, TryStringToGUID: StringToGUID turns its false into an exception, and
 * TryStrToGUID drops the parsed value. CreateGUID fills the record with random bytes and then
 * overwrites the version and variant bits. No state is kept between calls.
 */
#include "platform/Guid.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/Ascii.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

constexpr size_t kGuidTextLength = 38;

// Reads count hexadecimal digits from text at pos; false on a non-digit.
bool ReadHex(std::string_view text, size_t pos, int count, uint32_t& value) {
  // The caller must have checked the length, as pos + i is not bounded here. Each digit moves the
  // earlier ones up four bits: "1F" gives 1, then 0x1F.
  value = 0;
  for (int i = 0; i < count; ++i) {
    int v = AsciiHexValue(text[pos + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(v);
  }
  return true;
}

void PutHex(char* out, uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Filled from the last digit back, which pads with zeros: 0x2A in four digits is "002A".
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
}

// Fills all count bytes or throws. Only ENOSYS, a kernel without getrandom, leads on to
// /dev/urandom.
void FillRandom(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = getrandom(p + done, count - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == ENOSYS) {
      break;
    } else {
      int err = errno;
      throw EOSError(err, AnsiString("Cannot get random bytes: ") + std::strerror(err));
    }
  }
  if (done == count) return;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw EOSError(err, AnsiString("Cannot open /dev/urandom: ") + std::strerror(err));
  }
  while (done < count) {
    ssize_t n = read(fd, p + done, count - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A read of 0 bytes sets no errno, so EIO is reported; the code is saved before close can
      // change errno.
      int err = n < 0 ? errno : EIO;
      close(fd);
      throw EOSError(err, AnsiString("Cannot read /dev/urandom: ") + std::strerror(err));
    }
  }
  close(fd);
}

}  // namespace

bool operator==(const TGUID& a, const TGUID& b) {
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, sizeof a.D4) == 0;
}

bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

AnsiString GUIDToString(const TGUID& guid) {
  AnsiString text(kGuidTextLength, '-');
  text[0] = '{';
  PutHex(&text[1], guid.D1, 8);
  PutHex(&text[10], guid.D2, 4);
  PutHex(&text[15], guid.D3, 4);
  PutHex(&text[20], guid.D4[0], 2);
  PutHex(&text[22], guid.D4[1], 2);
  for (int i = 0; i < 6; ++i) PutHex(&text[25 + 2 * i], guid.D4[2 + i], 2);
  text[37] = '}';
  return text;
}

bool TryStringToGUID(std::string_view text, TGUID& guid) {
  if (text.size() != kGuidTextLength || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-') {
    return false;
  }
  // A bad digit may turn up late, so guid is written only after every field has been read.
  TGUID g;
  uint32_t v;
  if (!ReadHex(text, 1, 8, v)) return false;
  g.D1 = v;
  if (!ReadHex(text, 10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  // Offsets of the digit pair of each D4 byte; the step from 22 to 25 passes over the hyphen at
  // 24.
  static const size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePos[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

bool TryStrToGUID(std::string_view text) {
  TGUID ignored;
  return TryStringToGUID(text, ignored);
}

TGUID StringToGUID(std::string_view text) {
  TGUID guid;
  if (!TryStringToGUID(text, guid)) {
    throw EConvertError("'" + AnsiString(text) + "' is not a valid GUID value");
  }
  return guid;
}

TGUID CreateGUID() {
  TGUID guid;
  FillRandom(&guid, sizeof guid);
  // The low 12 bits stay random: 0xABCD becomes 0x4BCD.
  guid.D3 = static_cast<uint16_t>((guid.D3 & 0x0FFF) | 0x4000);  // version 4
  // The top two bits become 10: 0xFF turns into 0xBF.
  guid.D4[0] = static_cast<uint8_t>((guid.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return guid;
}

}  // namespace kestro
