// Big integers against Python's integers.
#include <gtest/gtest.h>

#include <sstream>

#include "../../common/ExpectError.h"
#include "crypto/CRCpu.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {
namespace {

using sctest::FromHex;
using sctest::Hex;

TBigInteger H(const std::string& hex) { return TBigInteger::CreateFromHex(hex); }

TEST(TBigInteger, BytesIntegersAndText) {
  EXPECT_EQ(TBigInteger().BitCount(), 0);
  EXPECT_EQ(Hex(TBigInteger().GetBytes()), "00");
  EXPECT_EQ(TBigInteger::CreateFromBytes(FromHex("0000ff01")).ToHex(), "ff01");
  EXPECT_EQ(TBigInteger::CreateFromBytesRange(FromHex("aabbccdd"), 1, 2).ToHex(), "bbcc");
  EXPECT_EQ(TBigInteger::CreateFromInt64(0x123456789).GetBytes(), FromHex("0123456789"));
  EXPECT_EQ(H("8000000000000000").BitCount(), 64);
  EXPECT_EQ(H("1ffffffffffffffff").BitCount(), 65);
  EXPECT_EQ(Hex(H("abc").GetBytesPadded(4)), "00000abc");
  EXPECT_EQ(Hex(H("0").GetBytesPadded(2)), "0000");
  ExpectError<EScError>([] { H("10000").GetBytesPadded(2); }, "Invalid input arguments");
  ExpectError<EScError>([] { H("12g"); }, "Invalid input arguments");
  ExpectError<EScError>([] { TBigInteger::CreateFromInt64(-1); }, "Invalid input arguments");
  ExpectError<EScError>([] { TBigInteger::CreateFromBytesRange(TBytes(3), 2, 2); }, "Invalid input arguments");
  EXPECT_TRUE(H("ffff").GreaterOrEqual(H("ffff")));
  EXPECT_FALSE(H("fffe").GreaterOrEqual(H("ffff")));
  EXPECT_EQ(H("ffffffffffffffff").AddInt64(1).ToHex(), "10000000000000000");
  EXPECT_EQ(H("10000000000000000").AddInt64(-1).ToHex(), "ffffffffffffffff");
  ExpectError<EScError>([] { H("5").Sub(H("6")); }, "Invalid input arguments");
  ExpectError<EScError>([] { H("5").Mod(TBigInteger()); }, "Invalid input arguments");
  ExpectError<EScError>([] { H("5").ModPow(H("2"), TBigInteger()); }, "Invalid input arguments");
  ExpectError<EScError>([] { H("6").ModInverse(H("9")); }, "Invalid input arguments");
  EXPECT_EQ(H("5").ModPow(H("3"), H("1")).ToHex(), "0");
  EXPECT_EQ(H("5").ModPow(TBigInteger(), H("7")).ToHex(), "1");
  EXPECT_EQ(H("5").ModPowPublic(TBigInteger(), H("7")).ToHex(), "1");
  EXPECT_EQ(H("5").ModPowPublic(H("3"), H("1")).ToHex(), "0");
  EXPECT_EQ(H("5").ModPowPublic(H("3"), H("8")).ToHex(), "5");
  ExpectError<EScError>([] { H("5").ModPowPublic(H("2"), TBigInteger()); }, "Invalid input arguments");
}

// Operands of 512 to 8192 bits made by Python, with pow, divmod and the inverse it gives;
// the powers by the processor's wide multiply and by the portable loops, for a secret and
// for a public exponent (a long one and 65537), of a base longer than the modulus and of
// a base of its length above it (all ones).
TEST(TBigInteger, ModPowDivisionAndInverseEqualPython) {
  const std::string script =
      "import random\n"
      "r=random.Random(57)\n"
      "for bits in [512,1024,1536,2048,3072,4096,8192]:\n"
      "  for even in [0,1]:\n"
      "    if bits==8192 and even: continue\n"
      "    m=r.getrandbits(bits)|(1<<(bits-1))\n"
      "    m=(m|1) if not even else (m&~1)\n"
      "    b=r.getrandbits(bits+7); e=r.getrandbits(bits); d=r.getrandbits(bits//2+3)|1\n"
      "    inv=pow(b,-1,m) if (m%2 and __import__('math').gcd(b,m)==1) else 0\n"
      "    ones=(1<<(64*((bits+63)//64)))-1\n"
      "    print('%x %x %x %x %x %x %x %x %x %x %x %x' % (b,e,m,pow(b,e,m),d,b//d,b%d,b*e,inv,\n"
      "          pow(b,65537,m),ones,pow(ones,e,m)))\n";
  std::istringstream lines(sctest::RunOk("/usr/bin/python3 -c \"" + script + "\""));
  const TCryptoPaths saved = CryptoPaths();
  int checked = 0;
  for (std::string b, e, m, p, d, q, r, prod, inv, p65537, ones, pOnes;
       lines >> b >> e >> m >> p >> d >> q >> r >> prod >> inv >> p65537 >> ones >> pOnes;) {
    SCOPED_TRACE(H(m).BitCount());
    for (TCryptoPaths paths : {cpAll, cpPortable}) {
      SetCryptoPaths(paths);
      SCOPED_TRACE(paths == cpAll ? "the processor's instructions" : "portable");
      EXPECT_EQ(H(b).ModPow(H(e), H(m)).ToHex(), p);
      EXPECT_EQ(H(b).ModPowPublic(H(e), H(m)).ToHex(), p);
      EXPECT_EQ(H(b).ModPow(H("10001"), H(m)).ToHex(), p65537);
      EXPECT_EQ(H(b).ModPowPublic(H("10001"), H(m)).ToHex(), p65537);
      EXPECT_EQ(H(ones).ModPow(H(e), H(m)).ToHex(), pOnes);
      EXPECT_EQ(H(ones).ModPowPublic(H(e), H(m)).ToHex(), pOnes);
    }
    SetCryptoPaths(saved);
    EXPECT_EQ(H(b).Div(H(d)).ToHex(), q);
    EXPECT_EQ(H(b).Mod(H(d)).ToHex(), r);
    EXPECT_EQ(H(b).Mul(H(e)).ToHex(), prod);
    EXPECT_EQ(H(b).Mul(H(e)).Div(H(e)).ToHex(), H(b).ToHex());
    if (inv != "0") {
      EXPECT_EQ(H(b).ModInverse(H(m)).ToHex(), inv);
    }
    EXPECT_EQ(TBigInteger::CreateFromBytes(H(p).GetBytes()).ToHex(), p);
    ++checked;
  }
  SetCryptoPaths(saved);
  EXPECT_EQ(checked, 13);
}

// Moduli of every limb count from 1 to 17 (the rows of whole multiples of four limbs and
// the others), their top limb 1 (the least a modulus of that length has), random or all
// ones: R^2 by doublings and products, the powers by a long exponent, and the short public
// exponents, odd (the last product taking the base as it came) and even.
TEST(TBigInteger, ModPowOverEveryLimbCountAndTopLimb) {
  const std::string script =
      "import random\n"
      "r=random.Random(32)\n"
      "for n in range(1,18):\n"
      "  for top in ['one','random','ones']:\n"
      "    hi={'one':1,'random':r.getrandbits(64)|1,'ones':(1<<64)-1}[top]\n"
      "    m=(hi<<(64*(n-1)))|r.getrandbits(64*(n-1))|1 if n>1 else (hi|1 if hi>1 else 3)\n"
      "    b=r.getrandbits(64*n); e=r.getrandbits(64*n)\n"
      "    print('%x %x %x %x %x %x %x %x' % (m,b,e,pow(b,e,m),pow(b,65537,m),pow(b,3,m),pow(b,2,m),b%m))\n";
  std::istringstream lines(sctest::RunOk("/usr/bin/python3 -c \"" + script + "\""));
  const TCryptoPaths saved = CryptoPaths();
  int checked = 0;
  for (std::string m, b, e, p, p65537, p3, p2, p1; lines >> m >> b >> e >> p >> p65537 >> p3 >> p2 >> p1;) {
    SCOPED_TRACE(m);
    for (TCryptoPaths paths : {cpAll, cpPortable}) {
      SetCryptoPaths(paths);
      SCOPED_TRACE(paths == cpAll ? "the processor's instructions" : "portable");
      EXPECT_EQ(H(b).ModPow(H(e), H(m)).ToHex(), p);
      EXPECT_EQ(H(b).ModPowPublic(H(e), H(m)).ToHex(), p);
      EXPECT_EQ(H(b).ModPow(H("10001"), H(m)).ToHex(), p65537);
      for (const auto& [exponent, expected] : {std::pair<const char*, const std::string&>{"10001", p65537},
                                               {"3", p3}, {"2", p2}, {"1", p1}})
        EXPECT_EQ(H(b).ModPowPublic(H(exponent), H(m)).ToHex(), expected) << exponent;
    }
    SetCryptoPaths(saved);
    ++checked;
  }
  SetCryptoPaths(saved);
  EXPECT_EQ(checked, 17 * 3);
}

TEST(TBigInteger, CopiesAreIndependent) {
  TBigInteger a = H("123456789abcdef0123456789");
  TBigInteger b = a;
  a = a.Add(H("1"));
  EXPECT_EQ(b.ToHex(), "123456789abcdef0123456789");
  TBigInteger c = std::move(a);
  EXPECT_TRUE(a.IsZero());  // NOLINT: a moved-from value is zero
  EXPECT_EQ(c.ToHex(), "123456789abcdef012345678a");
}

}  // namespace
}  // namespace kestro
