// Basic value types of the run-time layer.
//
// Text is 8-bit and holds UTF-8 unless an Encoding says otherwise; UTF-16 text is a
// separate wide string type; binary data travels as byte arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

using AnsiString = std::string;      // 8-bit text (UTF-8 unless an encoding says otherwise)
using WideString = std::u16string;   // UTF-16 text
using WideChar = char16_t;
using TBytes = std::vector<uint8_t>;

using Int8 = int8_t;
using Int16 = int16_t;
using Int32 = int32_t;
using Int64 = int64_t;
using UInt8 = uint8_t;
using UInt16 = uint16_t;
using UInt32 = uint32_t;
using UInt64 = uint64_t;
using Byte = uint8_t;
using Word = uint16_t;
using Cardinal = uint32_t;
using IntPtr = intptr_t;

// Days since 1899-12-30 plus the fraction of the day. Before that date the fraction
// still counts forward from the start of the day: 1899-12-29 06:00 is -1.25.
using TDateTime = double;

// Fixed-point currency: the value times 10000.
using Currency = int64_t;
constexpr int64_t CurrencyScale = 10000;

// The 80-bit x87 extended float; kept in 10 bytes wherever it is stored.
using Extended = long double;
constexpr size_t SizeOfExtended = 10;

}  // namespace kestro
