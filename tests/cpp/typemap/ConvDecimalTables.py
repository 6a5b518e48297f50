# Writes ConvDecimalTables.inc for the converter helper and decimal converter tests: the
# statuses and stored values of fitting decimals to a dtBCD value or to a precision and scale,
# and of the decimal converters to the integer types, with Python's decimal module (ROUND_DOWN)
# as the reference arithmetic.
#   /usr/bin/python3 ConvDecimalTables.py > ConvDecimalTables.inc
from decimal import Decimal, ROUND_DOWN, getcontext

getcontext().prec = 200

SUCCESS, FRACTION, SCALE, RANGE = "csSuccess", "csFractionTruncated", "csInvalidValueScale", "csValueOutOfRange"
INT64_MIN, INT64_MAX = -(2 ** 63), 2 ** 63 - 1


def compact(text):
    """Precision and places of the record the text parses into (no leading zeros, no
    trailing fraction zeros, zero as 0/0)."""
    sign, digits, exp = Decimal(text).as_tuple()
    digits = list(digits)
    while digits and digits[0] == 0:
        digits.pop(0)
    if not digits:
        return 0, 0
    while exp < 0 and digits[-1] == 0:
        digits.pop()
        exp += 1
    return len(digits) + max(exp, 0), max(-exp, 0)


def places_of(d):
    """Fraction digits up to the last non-zero one."""
    if d == 0:
        return 0
    e = d.normalize().as_tuple().exponent
    return max(-e, 0)


def significant_digits(d):
    if d == 0:
        return 0
    t = d.copy_abs().normalize().as_tuple()
    # normalize() drops trailing zeros also of the integer part: 15000 -> 1.5E+4 (2 digits).
    return len(t.digits)


def cut(d, places):
    return d.quantize(Decimal(1).scaleb(-places), rounding=ROUND_DOWN)


def record_text(value, negative, precision, places):
    """The text of a record holding value with that precision and places."""
    value = abs(value)
    whole = int(value)
    int_digits = precision - places
    text = "-" if negative else ""
    text += str(whole).zfill(int_digits) if int_digits > 0 else "0"
    if places > 0:
        frac = (value - whole).scaleb(places)
        text += "." + str(int(frac)).zfill(places)
    return text


def c_str(s):
    return '"' + s + '"'


def normalize_rows():
    values = ["123.456", "-123.456", "123456.7", "-123456", "0.0005", "-0.0005", "15000", "15001", "1.5",
              "1234.5", "12.25", "0", "99.99", "0.0105"]
    bounds = [(0, 0), (-1, -1), (5, 2), (3, 1), (2, 2), (10, 0), (0, 2), (4, 0), (5, -1), (-1, 3)]
    rows = []
    for text in values:
        d = Decimal(text)
        neg = text.startswith("-")
        for p, s in bounds:
            for ignore in (False, True):
                status = SUCCESS
                kept = True  # stored record is the input record
                value, prec, plc = d, None, None
                stored = True
                if not (p <= 0 and s <= 0):
                    dp, ds = significant_digits(d), places_of(d)
                    if 0 <= s < ds:
                        status = SCALE
                        if not ignore:
                            stored = False
                        else:
                            value = cut(d, s)
                            prec, plc = max(dp - ds + s, 0), s
                            kept = False
                            dp = significant_digits(value)
                    if stored and 0 <= p < dp:
                        status = RANGE
                        if not ignore:
                            stored = False
                        else:
                            kept = False
                            if p == 0:
                                value, prec, plc, neg_out = Decimal(0), 8, 2, False
                            else:
                                f = max(s, 0)
                                i = max(p - f, 0)
                                prec, plc = i + f, f
                                value = Decimal("9" * i or "0") + (Decimal("0." + "9" * f) if f else 0)
                if not stored:
                    rows.append((text, p, s, ignore, status, "nullptr", 0, 0))
                elif kept:
                    prec, plc = compact(text)
                    rows.append((text, p, s, ignore, status, c_str(record_text(d, neg and d != 0, prec, plc)), prec, plc))
                else:
                    sign = neg and not (p == 0 and status == RANGE)
                    rows.append((text, p, s, ignore, status, c_str(record_text(value, sign, prec, plc)), prec, plc))
    return rows


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def c_rem(a, b):
    return a - trunc_div(a, b) * b


def bcd_value_rows():
    values = ["1.23456", "-1.23456", "12.25", "-12.25", "100000000000000000000", "-100000000000000000000",
              "922337203685477.5807", "922337203685477.5808", "-922337203685477.5808", "-922337203685477.5809",
              "0.00001", "7", "1.2345"]
    bounds = [(0, 0), (10, 1), (0, 2), (5, 3), (18, 4), (1, 0), (0, -1)]
    factors = [10000, 1000, 100, 10]
    rows = []
    for text in values:
        d = Decimal(text)
        for p, s in bounds:
            for ignore in (False, True):
                fr = sc = rg = False
                if places_of(d) > 4:
                    fr = True
                    if not ignore:
                        rows.append((text, p, s, ignore, FRACTION, False, "0"))
                        continue
                    dd = cut(d, 4)
                else:
                    dd = d
                v = int(dd * 10000)
                if v < INT64_MIN or v > INT64_MAX:
                    rg = True
                    v = INT64_MIN if d < 0 else INT64_MAX
                stored = True
                if (p > 0 or s > 0) and 0 <= s <= 3:
                    f = factors[s]
                    if c_rem(v, f) != 0:
                        sc = True
                        if ignore:
                            v = trunc_div(v, f) * f
                        else:
                            stored = False
                status = RANGE if rg else FRACTION if fr else SCALE if sc else SUCCESS
                rows.append((text, p, s, ignore, status, stored, str(v) if stored else "0"))
    return rows


INT_TYPES = [("int8_t", -128, 127), ("uint8_t", 0, 255), ("int16_t", -32768, 32767), ("uint16_t", 0, 65535),
             ("int32_t", -2 ** 31, 2 ** 31 - 1), ("uint32_t", 0, 2 ** 32 - 1), ("int64_t", INT64_MIN, INT64_MAX),
             ("uint64_t", 0, 2 ** 64 - 1)]


def int_literal(v):
    if v == INT64_MIN:
        return "INT64_MIN"
    if v > INT64_MAX:
        return str(v) + "ull"
    return str(v) + "ll"


def scaled_to_int_rows():
    scaled = [-15000, 3002500, 3000000, -1, -50000, 0, 12345678901230000, INT64_MIN, INT64_MAX, 2550000, 2560000,
              -1280000, -1290001, 327670000, 429496729500000]
    rows = []
    for r in scaled:
        for ti, (_, lo, hi) in enumerate(INT_TYPES):
            for ignore in (False, True):
                fraction = c_rem(r, 10000) != 0
                if fraction and not ignore:
                    rows.append((int_literal(r), ti, ignore, FRACTION, False, "0"))
                    continue
                v = trunc_div(r, 10000)
                status, stored = SUCCESS, True
                if v < lo or v > hi:
                    status = RANGE
                    if ignore:
                        v = lo if v < 0 else hi
                    else:
                        stored = False
                if fraction:
                    status = FRACTION
                rows.append((int_literal(r), ti, ignore, status, stored, int_literal(v) if stored else "0"))
    return rows


def decimal_to_int_rows():
    texts = ["-1.5", "300.25", "300", "-0.0001", "-5", "2.5", "127", "-128.9", "65535.999", "4294967296",
             "9223372036854775807", "-9223372036854775808", "9223372036854775808", "18446744073709551615",
             "18446744073709551616", "-0.5", "1234567890123456789012345", "0", "-12.5"]
    rows = []
    for text in texts:
        d = Decimal(text)
        whole = int(d)  # toward zero
        prec, plc = compact(text)
        t_int_digits = prec
        neg = text.startswith("-")
        for ti, (_, lo, hi) in enumerate(INT_TYPES):
            for ignore in (False, True):
                unsigned64 = ti == 7
                raises = (neg or whole > hi) if unsigned64 else not (INT64_MIN <= whole <= INT64_MAX)
                if raises:
                    msg = ("-" if neg else "") + str(abs(whole)).zfill(t_int_digits) if t_int_digits > 0 else "0"
                    rows.append((c_str(text), ti, ignore, True, c_str('\\"' + msg + '\\" is an invalid integer'),
                                 SUCCESS, False, "0"))
                    continue
                fraction = d != whole
                if fraction and not ignore:
                    rows.append((c_str(text), ti, ignore, False, '""', FRACTION, False, "0"))
                    continue
                v, status, stored = whole, SUCCESS, True
                if v < lo or v > hi:
                    status = RANGE
                    if ignore:
                        v = lo if v < 0 else hi
                    else:
                        stored = False
                if fraction:
                    status = FRACTION
                rows.append((c_str(text), ti, ignore, False, '""', status, stored, int_literal(v) if stored else "0"))
    return rows


def b(x):
    return "true" if x else "false"


def main():
    print("// Generated by ConvDecimalTables.py (/usr/bin/python3, decimal with ROUND_DOWN).")
    print("// NormalizeFMTBCD: value, precision, scale, ignore -> status, stored text (nullptr: nothing")
    print("// stored), stored precision and places.")
    print("constexpr NormalizeRow kNormalizeRows[] = {")
    for t, p, s, ig, st, txt, pr, pl in normalize_rows():
        print(f'    {{"{t}", {p}, {s}, {b(ig)}, {st}, {txt}, {pr}, {pl}}},')
    print("};")
    print("// FMTBCDToBCDValue: value, precision, scale, ignore -> status, stored, stored value.")
    print("constexpr BcdValueRow kBcdValueRows[] = {")
    for t, p, s, ig, st, stored, v in bcd_value_rows():
        lit = "INT64_MIN" if v == str(INT64_MIN) else v + "ll"
        print(f'    {{"{t}", {p}, {s}, {b(ig)}, {st}, {b(stored)}, {lit}}},')
    print("};")
    print("// dtBCD to the integer types: scaled integer, destination (index into the integer types),")
    print("// ignore -> status, stored, stored value (its bits).")
    print("constexpr ScaledToIntRow kScaledToIntRows[] = {")
    for r, ti, ig, st, stored, v in scaled_to_int_rows():
        print(f"    {{{r}, {ti}, {b(ig)}, {st}, {b(stored)}, static_cast<uint64_t>({v})}},")
    print("};")
    print("// dtFMTBCD to the integer types: value, destination, ignore -> raises and its message, or")
    print("// status, stored, stored value (its bits).")
    print("constexpr DecimalToIntRow kDecimalToIntRows[] = {")
    for t, ti, ig, raises, msg, st, stored, v in decimal_to_int_rows():
        print(f"    {{{t}, {ti}, {b(ig)}, {b(raises)}, {msg}, {st}, {b(stored)}, static_cast<uint64_t>({v})}},")
    print("};")


if __name__ == "__main__":
    main()
