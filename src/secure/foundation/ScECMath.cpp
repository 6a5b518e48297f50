// The named-curve table and the prime and binary curves.
#include "secure/foundation/ScECMath.h"

#include <array>
#include <mutex>
#include <vector>

#include "crypto/CRSymmetricAlgorithm.h"
#include "secure/foundation/ScECFields.h"
#include "secure/foundation/ScP256.h"
#include "secure/foundation/ScRandom.h"

namespace kestro {

using scmath::TF2mField;
using scmath::TFe;
using scmath::TFpField;
using scmath::u64;
using TLimbs = std::array<u64, scmath::MaxLimbs>;

namespace {

// One row of domain parameters. The numbers are big-endian hex with leading zeros dropped, so a
// string's length says nothing of the field size: gy of secp192r1 has 47 digits for a 48-digit
// field. The byte length comes from the field itself.
struct TCurveParams {
  // ForName stores the curve's object under this value and the prime class compares it with
  // secp256r1, while MakeInfo finds the row by its position. The two agree only while the rows
  // stand in enum order.
  TScECName name;
  const char* oid;
  // The nistp name where the curve has one, which three rows do; the other rows repeat the object
  // identifier.
  const char* sshName;
  // Chooses the class in ForName and with it the meaning of field, a and b: integers modulo a
  // prime, or bit strings of polynomial coefficients.
  bool binary;
  // For a binary curve bit i is the coefficient of x^i. The low digits c9 of the sect163 rows are
  // 11001001 in binary, so they stand for x^7 + x^6 + x^3 + 1, under the leading x^163.
  const char* field;  // the prime, or the reduction polynomial
  const char* a;
  const char* b;
  const char* gx;
  const char* gy;
  const char* order;
  int cofactor;
};

// SEC 2 domain parameters, in the order of TScECName after x25519.
const TCurveParams kCurves[] = {
    {secp160r1, "1.3.132.0.8", "1.3.132.0.8", false, "ffffffffffffffffffffffffffffffff7fffffff", "ffffffffffffffffffffffffffffffff7ffffffc", "1c97befc54bd7a8b65acf89f81d4d4adc565fa45", "4a96b5688ef573284664698968c38bb913cbfc82", "23a628553168947d59dcc912042351377ac5fb32", "100000000000000000001f4c8f927aed3ca752257", 1},
    {secp160r2, "1.3.132.0.30", "1.3.132.0.30", false, "fffffffffffffffffffffffffffffffeffffac73", "fffffffffffffffffffffffffffffffeffffac70", "b4e134d3fb59eb8bab57274904664d5af50388ba", "52dcb034293a117e1f4ff11b30f7199d3144ce6d", "feaffef2e331f296e071fa0df9982cfea7d43f2e", "100000000000000000000351ee786a818f3a1a16b", 1},
    {secp160k1, "1.3.132.0.9", "1.3.132.0.9", false, "fffffffffffffffffffffffffffffffeffffac73", "0", "7", "3b4c382ce37aa192a4019e763036f4f5dd4d7ebb", "938cf935318fdced6bc28286531733c3f03c4fee", "100000000000000000001b8fa16dfab9aca16b6b3", 1},
    {secp192r1, "1.2.840.10045.3.1.1", "1.2.840.10045.3.1.1", false, "fffffffffffffffffffffffffffffffeffffffffffffffff", "fffffffffffffffffffffffffffffffefffffffffffffffc", "64210519e59c80e70fa7e9ab72243049feb8deecc146b9b1", "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012", "7192b95ffc8da78631011ed6b24cdd573f977a11e794811", "ffffffffffffffffffffffff99def836146bc9b1b4d22831", 1},
    {secp192k1, "1.3.132.0.31", "1.3.132.0.31", false, "fffffffffffffffffffffffffffffffffffffffeffffee37", "0", "3", "db4ff10ec057e9ae26b07d0280b7f4341da5d1b1eae06c7d", "9b2f2f6d9c5628a7844163d015be86344082aa88d95e2f9d", "fffffffffffffffffffffffe26f2fc170f69466a74defd8d", 1},
    {secp224r1, "1.3.132.0.33", "1.3.132.0.33", false, "ffffffffffffffffffffffffffffffff000000000000000000000001", "fffffffffffffffffffffffffffffffefffffffffffffffffffffffe", "b4050a850c04b3abf54132565044b0b7d7bfd8ba270b39432355ffb4", "b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21", "bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34", "ffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d", 1},
    {secp224k1, "1.3.132.0.32", "1.3.132.0.32", false, "fffffffffffffffffffffffffffffffffffffffffffffffeffffe56d", "0", "5", "a1455b334df099df30fc28a169a467e9e47075a90f7e650eb6b7a45c", "7e089fed7fba344282cafbd6f7e319f7c0b0bd59e2ca4bdb556d61a5", "10000000000000000000000000001dce8d2ec6184caf0a971769fb1f7", 1},
    {secp256r1, "1.2.840.10045.3.1.7", "nistp256", false, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc", "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b", "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296", "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5", "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", 1},
    {secp256k1, "1.3.132.0.10", "1.3.132.0.10", false, "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f", "0", "7", "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798", "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", 1},
    {secp384r1, "1.3.132.0.34", "nistp384", false, "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff", "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000fffffffc", "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef", "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7", "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f", "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973", 1},
    {secp521r1, "1.3.132.0.35", "nistp521", false, "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffc", "51953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00", "c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66", "11839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c7086a272c24088be94769fd16650", "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409", 1},
    {sect163r1, "1.3.132.0.2", "1.3.132.0.2", true, "800000000000000000000000000000000000000c9", "7b6882caaefa84f9554ff8428bd88e246d2782ae2", "713612dcddcb40aab946bda29ca91f73af958afd9", "369979697ab43897789566789567f787a7876a654", "435edb42efafb2989d51fefce3c80988f41ff883", "3ffffffffffffffffffff48aab689c29ca710279b", 2},
    {sect163r2, "1.3.132.0.15", "1.3.132.0.15", true, "800000000000000000000000000000000000000c9", "1", "20a601907b8c953ca1481eb10512f78744a3205fd", "3f0eba16286a2d57ea0991168d4994637e8343e36", "d51fbc6c71a0094fa2cdd545b11c5c0c797324f1", "40000000000000000000292fe77e70c12a4234c33", 2},
    {sect163k1, "1.3.132.0.1", "1.3.132.0.1", true, "800000000000000000000000000000000000000c9", "1", "1", "2fe13c0537bbc11acaa07d793de4e6d5e5c94eee8", "289070fb05d38ff58321f2e800536d538ccdaa3d9", "4000000000000000000020108a2e0cc0d99f8a5ef", 2},
    {sect193r1, "1.3.132.0.24", "1.3.132.0.24", true, "2000000000000000000000000000000000000000000008001", "17858feb7a98975169e171f77b4087de098ac8a911df7b01", "fdfb49bfe6c3a89facadaa7a1e5bbc7cc1c2e5d831478814", "1f481bc5f0ff84a74ad6cdf6fdef4bf6179625372d8c0c5e1", "25e399f2903712ccf3ea9e3a1ad17fb0b3201b6af7ce1b05", "1000000000000000000000000c7f34a778f443acc920eba49", 2},
    {sect193r2, "1.3.132.0.25", "1.3.132.0.25", true, "2000000000000000000000000000000000000000000008001", "163f35a5137c2ce3ea6ed8667190b0bc43ecd69977702709b", "c9bb9e8927d4d64c377e2ab2856a5b16e3efb7f61d4316ae", "d9b67d192e0367c803f39e1a7e82ca14a651350aae617e8f", "1ce94335607c304ac29e7defbd9ca01f596f927224cdecf6c", "10000000000000000000000015aab561b005413ccd4ee99d5", 2},
    {sect233r1, "1.3.132.0.27", "1.3.132.0.27", true, "20000000000000000000000000000000000000004000000000000000001", "1", "66647ede6c332c7f8c0923bb58213b333b20e9ce4281fe115f7d8f90ad", "fac9dfcbac8313bb2139f1bb755fef65bc391f8b36f8f8eb7371fd558b", "1006a08a41903350678e58528bebf8a0beff867a7ca36716f7e01f81052", "1000000000000000000000000000013e974e72f8a6922031d2603cfe0d7", 2},
    {sect233k1, "1.3.132.0.26", "1.3.132.0.26", true, "20000000000000000000000000000000000000004000000000000000001", "0", "1", "17232ba853a7e731af129f22ff4149563a419c26bf50a4c9d6eefad6126", "1db537dece819b7f70f555a67c427a8cd9bf18aeb9b56e0c11056fae6a3", "8000000000000000000000000000069d5bb915bcd46efb1ad5f173abdf", 4},
    {sect239k1, "1.3.132.0.3", "1.3.132.0.3", true, "800000000000000000004000000000000000000000000000000000000001", "0", "1", "29a0b6a887a983e9730988a68727a8b2d126c44cc2cc7b2a6555193035dc", "76310804f12e549bdb011c103089e73510acb275fc312a5dc6b76553f0ca", "2000000000000000000000000000005a79fec67cb6e91f1c1da800e478a5", 4},
    {sect283r1, "1.3.132.0.17", "1.3.132.0.17", true, "800000000000000000000000000000000000000000000000000000000000000000010a1", "1", "27b680ac8b8596da5a4af8a19a0303fca97fd7645309fa2a581485af6263e313b79a2f5", "5f939258db7dd90e1934f8c70b0dfec2eed25b8557eac9c80e2e198f8cdbecd86b12053", "3676854fe24141cb98fe6d4b20d02b4516ff702350eddb0826779c813f0df45be8112f4", "3ffffffffffffffffffffffffffffffffffef90399660fc938a90165b042a7cefadb307", 2},
    {sect283k1, "1.3.132.0.16", "1.3.132.0.16", true, "800000000000000000000000000000000000000000000000000000000000000000010a1", "0", "1", "503213f78ca44883f1a3b8162f188e553cd265f23c1567a16876913b0c2ac2458492836", "1ccda380f1c9e318d90f95d07e5426fe87e45c0e8184698e45962364e34116177dd2259", "1ffffffffffffffffffffffffffffffffffe9ae2ed07577265dff7f94451e061e163c61", 4},
    {sect409r1, "1.3.132.0.37", "1.3.132.0.37", true, "2000000000000000000000000000000000000000000000000000000000000000000000000000000008000000000000000000001", "1", "21a5c2c8ee9feb5c4b9a753b7b476b7fd6422ef1f3dd674761fa99d6ac27c8a9a197b272822f6cd57a55aa4f50ae317b13545f", "15d4860d088ddb3496b0c6064756260441cde4af1771d4db01ffe5b34e59703dc255a868a1180515603aeab60794e54bb7996a7", "61b1cfab6be5f32bbfa78324ed106a7636b9c5a7bd198d0158aa4f5488d08f38514f1fdf4b4f40d2181b3681c364ba0273c706", "10000000000000000000000000000000000000000000000000001e2aad6a612f33307be5fa47c3c9e052f838164cd37d9a21173", 2},
    {sect409k1, "1.3.132.0.36", "1.3.132.0.36", true, "2000000000000000000000000000000000000000000000000000000000000000000000000000000008000000000000000000001", "0", "1", "60f05f658f49c1ad3ab1890f7184210efd0987e307c84c27accfb8f9f67cc2c460189eb5aaaa62ee222eb1b35540cfe9023746", "1e369050b7c4e42acba1dacbf04299c3460782f918ea427e6325165e9ea10e3da5f6c42e9c55215aa9ca27a5863ec48d8e0286b", "7ffffffffffffffffffffffffffffffffffffffffffffffffffe5f83b2d4ea20400ec4557d5ed3e3e7ca5b4b5c83b8e01e5fcf", 4},
    {sect571r1, "1.3.132.0.39", "1.3.132.0.39", true, "80000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000425", "1", "2f40e7e2221f295de297117b7f3d62f5c6a97ffcb8ceff1cd6ba8ce4a9a18ad84ffabbd8efa59332be7ad6756a66e294afd185a78ff12aa520e4de739baca0c7ffeff7f2955727a", "303001d34b856296c16c0d40d3cd7750a93d1d2955fa80aa5f40fc8db7b2abdbde53950f4c0d293cdd711a35b67fb1499ae60038614f1394abfa3b4c850d927e1e7769c8eec2d19", "37bf27342da639b6dccfffeb73d69d78c6c27a6009cbbca1980f8533921e8a684423e43bab08a576291af8f461bb2a8b3531d2f0485c19b16e2f1516e23dd3c1a4827af1b8ac15b", "3ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe661ce18ff55987308059b186823851ec7dd9ca1161de93d5174d66e8382e9bb2fe84e47", 2},
    {sect571k1, "1.3.132.0.38", "1.3.132.0.38", true, "80000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000425", "0", "1", "26eb7a859923fbc82189631f8103fe4ac9ca2970012d5d46024804801841ca44370958493b205e647da304db4ceb08cbbd1ba39494776fb988b47174dca88c7e2945283a01c8972", "349dc807f4fbf374f4aeade3bca95314dd58cec9f307a54ffc61efc006d8a2c9d4979c0ac44aea74fbebbb9f772aedcb620b01a7ba7af1b320430c8591984f601cd4c143ef1c7a3", "20000000000000000000000000000000000000000000000000000000000000000000000131850e1f19a63e4b391a8db917f4138b630d84be5d639381e91deb45cfe778f637c1001", 4},
};
// Checks only the number of rows, not their order. A row added, or moved to another place, must
// match its position in TScECName.
static_assert(std::size(kCurves) == ScECNameCount - 1);

// x25519 has no row and must be answered first, since name - 1 would fall before the table. For
// the others the value 1 leads to row 0, and so on.
TScECCurveInfo MakeInfo(TScECName name) {
  if (name == x25519) return {x25519, "1.3.101.110", "1.3.101.110", false, true};
  const TCurveParams& p = kCurves[name - 1];
  return {p.name, p.oid, p.sshName, p.binary, true};
}

// A random scalar in [1, order - 1], by rejection: each candidate compared with the order
// on limbs of its length, with only whether it is taken let out.
TBigInteger RandomScalarBelow(const TBigInteger& order) {
  // The width of a candidate follows the order and not the field, as the two can differ: secp160r1
  // has a 160-bit prime but a 161-bit order, so its scalars take 21 bytes and three limbs.
  const int32_t bits = order.BitCount();
  const size_t bytes = static_cast<size_t>(bits + 7) / 8, n = order.Limbs().size();
  std::vector<u64> k(n), difference(n);
  for (;;) {
    TBytes random = ScRandomBytes(static_cast<int32_t>(bytes));
    // Clears the bits above the order's length in the first, most significant byte. With 161 bits
    // in 21 bytes the shift is 168 - 161 = 7 and one bit is kept. The order has its top bit set,
    // so a candidate is taken about half the time at worst; without the mask, rejections would be
    // far more frequent.
    random[0] &= static_cast<uint8_t>(0xFF >> (8 * bytes - static_cast<size_t>(bits)));
    scmath::BytesToLimbs(k.data(), n, random.data(), random.size());
    SecureZero(random.data(), random.size());
    // Ors the limbs together so that zero is found without stopping at the first limb that is not
    // zero.
    u64 any = 0;
    for (u64 limb : k) any |= limb;
    // The subtraction borrows just when k is below the order, and 0 minus that borrow gives all
    // ones. Together with the test for zero, taken is all ones for 1 to order - 1 and zero for 0,
    // the order itself and anything above it.
    u64 taken = (static_cast<u64>(0) - scmath::SubN(difference.data(), k.data(), order.Limbs().data(), n)) &
                ~scmath::IsZeroMask(any);
    // The difference is k minus a public number, so it would give k away as surely as k itself.
    SecureZero(difference.data(), n * sizeof(u64));
    // Must come before the branch below, which would otherwise depend on bytes that memcheck still
    // counts as secret. It covers the yes or no only; k stays undefined there.
    scmath::Declassify(&taken, sizeof taken);
    // The limbs are moved out, leaving no second copy here. A refused candidate is overwritten in
    // the next round.
    if (taken != 0) return TBigInteger::CreateFromLimbs(std::move(k));
  }
}

// The curves here work on points with big-integer coordinates. The pointer form of dynamic_cast
// gives null for another point class, such as TScX25519Point, so a mixed-up point ends in the
// library's own error and not in std::bad_cast.
const TScECPointBI& AsPointBI(const TScCustomECPoint& point) {
  const auto* p = dynamic_cast<const TScECPointBI*>(&point);
  if (p == nullptr) RaiseScError(seInvalidInputArgs);
  return *p;
}

// The coordinates of 04 X Y (size bytes each) at offset.
void SplitUncompressed(const TBytes& data, int32_t offset, int32_t count, int32_t size, TBigInteger& x,
                       TBigInteger& y) {
  // The sum is formed in size_t, since two large int32_t values could overflow. This test has to
  // come first, because the next one reads data[offset].
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > data.size())
    RaiseScError(seInvalidInputArgs);
  // The length is compared first, so an empty range never reaches the read of the format byte. For
  // a 32-byte field the count must be 65, with X at offset + 1 and Y at offset + 33. Compressed
  // forms are refused with the same error.
  if (count != 1 + 2 * size || data[static_cast<size_t>(offset)] != 4) RaiseScError(seWrongECPointFormat);
  x = TBigInteger::CreateFromBytesRange(data, offset + 1, size);
  y = TBigInteger::CreateFromBytesRange(data, offset + 1 + size, size);
}

// The point at infinity has no X and Y to write and is refused. Padding keeps leading zero bytes,
// so the result is always 1 + 2 * size bytes, 133 for secp521r1, as SplitUncompressed expects.
TBytes EncodeUncompressed(const TScECPointBI& p, int32_t size) {
  if (p.IsInfinity()) RaiseScError(seInvalidInputArgs);
  TBytes out(1, 4);
  TBytes x = p.X.GetBytesPadded(size), y = p.Y.GetBytesPadded(size);
  out.insert(out.end(), x.begin(), x.end());
  out.insert(out.end(), y.begin(), y.end());
  return out;
}

// The named prime and binary curves: the name, order, field length and base point.
class TScECCryptographySEC : public TScCustomECCryptography {
  // Holds what both kinds of curve share and leaves the arithmetic to the derived classes.
  // MultiplyPoint and ComputeSharedSecret reduce the scalar here and then call the derived
  // MultiplySecret, which works on bare limbs and returns false for the point at infinity.
  KESTRO_CLASS(TScECCryptographySEC, TScCustomECCryptography)
 public:
  // orderField_ is built from order_, so order_ must stay declared before it: members are
  // initialised in the order of their declaration. The size is the field's length in bytes, passed
  // in because this class does not know the field.
  TScECCryptographySEC(const TCurveParams& params, int32_t size)
      : name_(params.name),
        order_(TBigInteger::CreateFromHex(params.order)),
        orderField_(order_),
        size_(size),
        g_(TBigInteger::CreateFromHex(params.gx), TBigInteger::CreateFromHex(params.gy)) {}

  TScECName Name() const override { return name_; }
  int32_t GetSize() const override { return size_; }
  const TBigInteger& Order() const override { return order_; }
  std::unique_ptr<TScCustomECPoint> BasePoint() const override { return g_.Clone(); }
  TBytes EncodePoint(const TScCustomECPoint& point) const override {
    return EncodeUncompressed(AsPointBI(point), size_);
  }

  // Any scalar, reduced modulo the order without a branch on it.
  std::unique_ptr<TScCustomECPoint> MultiplyPoint(const TScCustomECPoint& point,
                                                  const TBigInteger& scalar) const override {
    // Nine limbs are enough for each curve in the table. The unused upper ones start at zero.
    TLimbs k{}, x{}, y{};
    const auto& limbs = scalar.Limbs();
    // Brings k below the order, as MultiplySecret needs: the ladders walk only as many bits as the
    // order has, and the binary one adds the order to k on the assumption that k is smaller. A
    // scalar longer than the field is accepted too.
    orderField_.ReduceLimbs(k.data(), limbs.data(), limbs.size());
    const bool finite = MultiplySecret(x.data(), y.data(), point, k.data());
    // Wiped before the result is looked at, so that the early return for infinity leaves no scalar
    // on the stack.
    SecureZero(k.data(), sizeof k);
    if (!finite) return std::make_unique<TScECPointBI>(TBigInteger(), TBigInteger(), true);
    // Only the field's own limbs go into the big integers, for example 4 of the 9 for secp256k1.
    // MultiplySecret leaves the rest at zero, so nothing is lost.
    const auto n = static_cast<std::ptrdiff_t>(FieldLimbs());
    return std::make_unique<TScECPointBI>(TBigInteger::CreateFromLimbs(std::vector<u64>(x.begin(), x.begin() + n)),
                                          TBigInteger::CreateFromLimbs(std::vector<u64>(y.begin(), y.begin() + n)));
  }

  // The X coordinate goes from the limbs to its bytes directly: it is the secret.
  TBytes ComputeSharedSecret(const TScCustomECPoint& peer, const TBigInteger& scalar) const override {
    // Same path as MultiplyPoint up to the product, but no TBigInteger is made of the result,
    // which would leave copies of the secret in its storage.
    TLimbs k{}, x{}, y{};
    const auto& limbs = scalar.Limbs();
    orderField_.ReduceLimbs(k.data(), limbs.data(), limbs.size());
    const bool finite = MultiplySecret(x.data(), y.data(), peer, k.data());
    SecureZero(k.data(), sizeof k);
    // Only X enters the shared secret, but Y belongs to the same secret point and is wiped on both
    // paths.
    SecureZero(y.data(), sizeof y);
    // A peer point and scalar whose product is infinity have no X coordinate. Without this test
    // the caller would get a secret of zero bytes only, which anyone could predict.
    if (!finite) RaiseScError(seInvalidInputArgs);
    // The length is fixed by the field, leading zeros included: 66 bytes for secp521r1, taken from
    // 9 limbs, and 28 for secp224r1, taken from 4.
    TBytes out(static_cast<size_t>(size_));
    scmath::LimbsToBytes(out.data(), out.size(), x.data());
    SecureZero(x.data(), sizeof x);
    return out;
  }

 protected:
  // Clears both coordinates and returns false, so that a MultiplySecret can end with one statement
  // and leave its outputs defined.
  static bool Infinite(u64* x, u64* y) {
    for (size_t i = 0; i < scmath::MaxLimbs; ++i) x[i] = y[i] = 0;
    return false;
  }

  TScECName name_;
  TBigInteger order_;
  // The integers modulo the order, used only to reduce scalars. The coordinates live in the f_ of
  // the derived class.
  TFpField orderField_;
  int32_t size_;
  TScECPointBI g_;
};

// --- Prime curves ----------------------------------------------------------------------------

class TScECCryptographyPrime : public TScECCryptographySEC {
  KESTRO_CLASS(TScECCryptographyPrime, TScECCryptographySEC)
 public:
  explicit TScECCryptographyPrime(const TCurveParams& params)
      : TScECCryptographyPrime(params, TFpField(TBigInteger::CreateFromHex(params.field))) {}
  // The public constructor delegates here with a finished field, because the base class needs its
  // byte length before f_ exists.
  TScECCryptographyPrime(const TCurveParams& params, const TFpField& field)
      : TScECCryptographySEC(params, field.Bytes()), f_(field) {
    // The constants are kept in Montgomery form like the coordinates, so they can go straight into
    // Mul and Add.
    a_ = f_.FromBig(TBigInteger::CreateFromHex(params.a));
    b_ = f_.FromBig(TBigInteger::CreateFromHex(params.b));
    // b3_ is 3b, made by two additions. The addition formula multiplies by it twice, so it is
    // worked out once per curve.
    f_.Add(b3_, b_, b_);
    f_.Add(b3_, b3_, b_);
  }

  std::unique_ptr<TScCustomECPoint> DecodePoint(const TBytes& data, int32_t offset, int32_t count) const override {
    TBigInteger x, y;
    SplitUncompressed(data, offset, count, size_, x, y);
    // FromBig needs values below p. The test also gives a point just one accepted encoding, as x
    // and x + p would otherwise name the same field element.
    if (x.GreaterOrEqual(f_.Modulus()) || y.GreaterOrEqual(f_.Modulus())) RaiseScError(seInvalidInputArgs);
    // y^2 = x^3 + ax + b
    TFe fx = f_.FromBig(x), fy = f_.FromBig(y), lhs, rhs;
    f_.Sqr(lhs, fy);
    // The right side is built as (x^2 + a) x + b, which saves a multiplication.
    f_.Sqr(rhs, fx);
    f_.Add(rhs, rhs, a_);
    f_.Mul(rhs, rhs, fx);
    f_.Add(rhs, rhs, b_);
    // Refusing points off the curve matters because the addition formula uses b only as a
    // constant: with a foreign point the ladder would compute on some other curve, whose order may
    // have small factors that give away parts of the scalar.
    if (!f_.EqualMask(lhs, rhs)) RaiseScError(seInvalidInputArgs);
    return std::make_unique<TScECPointBI>(std::move(x), std::move(y));
  }

  size_t FieldLimbs() const override { return f_.Limbs(); }

  // Needs k below the order and writes all nine limbs of x and y. A Montgomery ladder: r0 holds
  // the multiple for the bits read so far and r1 is r0 + P. For k = 5, bits 101, the pair goes
  // from (0, P) to (P, 2P), (2P, 3P) and (5P, 6P).
  bool MultiplySecret(u64* x, u64* y, const TScCustomECPoint& point, const u64* k) const override {
    const TScECPointBI& p = AsPointBI(point);
    if (name_ == secp256r1) return MultiplyP256(x, y, p, k);
    TProjective r0 = Infinity(), r1 = FromAffine(p);
    // The loop length comes from the public order and not from k. Leading zero bits of k just
    // double the point at infinity, which the complete addition handles.
    const int32_t bits = order_.BitCount();
    for (int32_t i = bits - 1; i >= 0; --i) {
      u64 mask = static_cast<u64>(0) - scmath::LimbBit(k, static_cast<size_t>(i));
      // The swap lets the same two additions serve both bit values: the register to be doubled is
      // always in r0 when they run, and the second swap puts the pair back. The memory touched is
      // thus the same for 0 and 1.
      Swap(mask, r0, r1);
      // The sum has to come before the doubling, which overwrites r0.
      Add(r1, r0, r1);
      Add(r0, r0, r0);
      Swap(mask, r0, r1);
    }
    SecureZero(&r1, sizeof r1);
    // Whether k P is the point at infinity is the caller's to see.
    u64 infinite = f_.IsZeroMask(r0.Z);
    scmath::Declassify(&infinite, sizeof infinite);
    if (infinite != 0) return Infinite(x, y);
    TFe zi, ax, ay;
    // One inversion at the end turns X/Z and Y/Z into plain coordinates; doing without Z in the
    // loop would cost an inversion per step.
    f_.Inv(zi, r0.Z);
    f_.Mul(ax, r0.X, zi);
    f_.Mul(ay, r0.Y, zi);
    f_.ToLimbs(x, ax);
    f_.ToLimbs(y, ay);
    // ToLimbs fills only the field's limbs, while callers hand in arrays of nine.
    for (size_t i = f_.Limbs(); i < scmath::MaxLimbs; ++i) x[i] = y[i] = 0;
    SecureZero(&r0, sizeof r0);
    SecureZero(&ax, sizeof ax);
    SecureZero(&ay, sizeof ay);
    return true;
  }

  // Needs no cases for equal, opposite or infinite points, since Add covers them. Only ToAffine
  // then has to look for infinity.
  std::unique_ptr<TScCustomECPoint> AddPoints(const TScCustomECPoint& a, const TScCustomECPoint& b) const override {
    TProjective r;
    Add(r, FromAffine(AsPointBI(a)), FromAffine(AsPointBI(b)));
    return ToAffine(r);
  }

 private:
  // Homogeneous coordinates: the point is (X/Z, Y/Z), and Z = 0 marks infinity. Many triples stand
  // for one point, so two of them must not be compared limb by limb.
  struct TProjective {
    TFe X, Y, Z;
  };

  // P-256 by its own four-limb arithmetic; the base point's multiples from its tables.
  bool MultiplyP256(u64* x, u64* y, const TScECPointBI& p, const u64* k) const {
    // Infinity has no affine coordinates to pass to the P-256 code. This branch and the next
    // depend on the point, not on k.
    if (p.IsInfinity()) return Infinite(x, y);
    for (size_t i = 4; i < scmath::MaxLimbs; ++i) x[i] = y[i] = 0;
    bool finite;
    if (p.X == g_.X && p.Y == g_.Y) {
      finite = p256::MultiplyBase(x, y, k);
    } else {
      std::vector<u64> px = p.X.LimbsPadded(4), py = p.Y.LimbsPadded(4);
      finite = p256::Multiply(x, y, px.data(), py.data(), k);
    }
    scmath::Declassify(&finite, sizeof finite);
    return finite;
  }

  // (0 : 1 : 0) is the form of infinity that the addition formula takes and gives. One() is 1 in
  // Montgomery form, not the integer 1.
  TProjective Infinity() const { return {f_.Zero(), f_.One(), f_.Zero()}; }
  TProjective FromAffine(const TScECPointBI& p) const {
    if (p.IsInfinity()) return Infinity();
    return {f_.FromBig(p.X), f_.FromBig(p.Y), f_.One()};
  }
  std::unique_ptr<TScECPointBI> ToAffine(const TProjective& p) const {
    // Must be tested here, since Inv gives 0 for 0 and the result would pass for the finite point
    // (0, 0).
    if (f_.IsZeroMask(p.Z)) return std::make_unique<TScECPointBI>(TBigInteger(), TBigInteger(), true);
    TFe zi, x, y;
    f_.Inv(zi, p.Z);
    f_.Mul(x, p.X, zi);
    f_.Mul(y, p.Y, zi);
    return std::make_unique<TScECPointBI>(f_.ToBig(x), f_.ToBig(y));
  }
  // The mask must be all ones to swap or zero to leave the pair alone. All nine limbs are covered,
  // whatever the size of the field.
  void Swap(u64 mask, TProjective& a, TProjective& b) const {
    scmath::SwapN(mask, a.X.data(), b.X.data(), scmath::MaxLimbs);
    scmath::SwapN(mask, a.Y.data(), b.Y.data(), scmath::MaxLimbs);
    scmath::SwapN(mask, a.Z.data(), b.Z.data(), scmath::MaxLimbs);
  }

  // The complete addition of Renes, Costello and Batina (2016, algorithm 1): right for
  // every pair of points, doubling and the point at infinity included.
  void Add(TProjective& out, const TProjective& p, const TProjective& q) const {
    // The result is gathered in locals and stored last, so out may be the same object as p or q,
    // as the ladder needs for Add(r0, r0, r0). The formula is complete for groups of odd order;
    // the prime curves in the table have cofactor 1 and prime orders.
    TFe t0, t1, t2, t3, t4, t5, X3, Y3, Z3;
    f_.Mul(t0, p.X, q.X);
    f_.Mul(t1, p.Y, q.Y);
    f_.Mul(t2, p.Z, q.Z);
    // t3 becomes X1 Y2 + X2 Y1 with one multiplication: (X1 + Y1)(X2 + Y2) less the products t0
    // and t1 already at hand. The same trick makes t4 = X1 Z2 + X2 Z1 and t5 = Y1 Z2 + Y2 Z1.
    f_.Add(t3, p.X, p.Y);
    f_.Add(t4, q.X, q.Y);
    f_.Mul(t3, t3, t4);
    f_.Add(t4, t0, t1);
    f_.Sub(t3, t3, t4);
    f_.Add(t4, p.X, p.Z);
    f_.Add(t5, q.X, q.Z);
    f_.Mul(t4, t4, t5);
    f_.Add(t5, t0, t2);
    f_.Sub(t4, t4, t5);
    f_.Add(t5, p.Y, p.Z);
    f_.Add(X3, q.Y, q.Z);
    f_.Mul(t5, t5, X3);
    f_.Add(X3, t1, t2);
    f_.Sub(t5, t5, X3);
    // With s = a t4 + 3b Z1 Z2, X3 and Z3 now become Y1 Y2 - s and Y1 Y2 + s. Z3 is used as
    // scratch first, so X3 must be taken before Z3 is overwritten.
    f_.Mul(Z3, a_, t4);
    f_.Mul(X3, b3_, t2);
    f_.Add(Z3, X3, Z3);
    f_.Sub(X3, t1, Z3);
    f_.Add(Z3, t1, Z3);
    f_.Mul(Y3, X3, Z3);
    // t1 becomes 3 X1 X2 + a Z1 Z2 and t4 becomes 3b t4 + a (X1 X2 - a Z1 Z2). The last lines
    // combine these two with t3, t5 and the sums in X3 and Z3.
    f_.Add(t1, t0, t0);
    f_.Add(t1, t1, t0);
    f_.Mul(t2, a_, t2);
    f_.Mul(t4, b3_, t4);
    f_.Add(t1, t1, t2);
    f_.Sub(t2, t0, t2);
    f_.Mul(t2, a_, t2);
    f_.Add(t4, t4, t2);
    f_.Mul(t0, t1, t4);
    f_.Add(Y3, Y3, t0);
    f_.Mul(t0, t5, t4);
    f_.Mul(X3, t3, X3);
    f_.Sub(X3, X3, t0);
    f_.Mul(t0, t3, t1);
    f_.Mul(Z3, t5, Z3);
    f_.Add(Z3, Z3, t0);
    out = {X3, Y3, Z3};
  }

  TFpField f_;
  TFe a_, b_, b3_;
};

// --- Binary curves ---------------------------------------------------------------------------

class TScECCryptographyBinary : public TScECCryptographySEC {
  KESTRO_CLASS(TScECCryptographyBinary, TScECCryptographySEC)
 public:
  explicit TScECCryptographyBinary(const TCurveParams& params)
      : TScECCryptographyBinary(params, TF2mField(TBigInteger::CreateFromHex(params.field))) {}
  TScECCryptographyBinary(const TCurveParams& params, const TF2mField& field)
      : TScECCryptographySEC(params, field.Bytes()), f_(field) {
    // These are plain coefficient bits; the binary field has no Montgomery form, so FromBig is
    // static and needs no field object.
    a_ = TF2mField::FromBig(TBigInteger::CreateFromHex(params.a));
    b_ = TF2mField::FromBig(TBigInteger::CreateFromHex(params.b));
  }

  std::unique_ptr<TScCustomECPoint> DecodePoint(const TBytes& data, int32_t offset, int32_t count) const override {
    TBigInteger x, y;
    SplitUncompressed(data, offset, count, size_, x, y);
    // A coordinate may have at most m bits, as degree below m means. For m = 163 the 21 bytes have
    // 5 spare bits, which must be zero. OnCurve comes last, so it sees only values that FromBig
    // accepts.
    if (x.BitCount() > f_.Degree() || y.BitCount() > f_.Degree() || !OnCurve(x, y))
      RaiseScError(seInvalidInputArgs);
    return std::make_unique<TScECPointBI>(std::move(x), std::move(y));
  }

  size_t FieldLimbs() const override { return f_.Limbs(); }

  // The Lopez-Dahab ladder on X and Z, then the Y coordinate.
  bool MultiplySecret(u64* outX, u64* outY, const TScCustomECPoint& point, const u64* k) const override {
    const TScECPointBI& p = AsPointBI(point);
    // The ladder below starts from the affine x of P, which infinity does not have.
    if (p.IsInfinity()) return Infinite(outX, outY);
    // k + n or k + 2n, whichever has one bit more than n (the other has two more, or is n
    // itself for k = 0): the same ladder length always, chosen by a mask.
    const int32_t bits = order_.BitCount();
    const size_t nl = OrderLimbs(), top = static_cast<size_t>(bits);
    // With n = 11, of 4 bits: k = 7 gives k + n = 18, whose bit 4 is set, and it is taken; k = 3
    // gives 14, too short, so k + 2n = 25 is taken. Both choices have exactly 5 bits. For a P
    // whose order divides n the product is the same as for k.
    std::array<u64, scmath::MaxLimbs + 1> n{}, k1{}, k2{}, kk{};  // k + 2n may take a limb more
    for (size_t i = 0; i < nl; ++i) n[i] = order_.Limbs()[i];
    // The carry goes into limb nl, so that the next addition and the bit test can run over nl + 1
    // limbs. For sect571r1 that makes ten, one more than a field element has.
    k1[nl] = scmath::AddN(k1.data(), k, n.data(), nl);
    scmath::AddN(k2.data(), k1.data(), n.data(), nl + 1);
    scmath::SelectN(kk.data(), static_cast<u64>(0) - scmath::LimbBit(k1.data(), top), k1.data(), k2.data(), nl + 1);
    SecureZero(k1.data(), sizeof k1);
    SecureZero(k2.data(), sizeof k2);

    const TFe x = TF2mField::FromBig(p.X), y = TF2mField::FromBig(p.Y);
    // The top bit of kk is known to be 1, so it is used up here: the ladder starts with (X1, Z1) =
    // P and (X2, Z2) = 2P, where x(2P) = (x^4 + b) / x^2. The loop then begins one bit lower.
    TFe X1 = x, Z1{}, X2, Z2, t, u;
    Z1[0] = 1;
    f_.Sqr(Z2, x);
    f_.Sqr(X2, Z2);
    TF2mField::Add(X2, X2, b_);
    for (int32_t i = bits - 1; i >= 0; --i) {
      u64 mask = static_cast<u64>(0) - scmath::LimbBit(kk.data(), static_cast<size_t>(i));
      // As in the prime ladder, the swap picks the register to double without a branch. The second
      // point is always the first plus P, and the addition depends on this: it uses the x of that
      // difference.
      scmath::SwapN(mask, X1.data(), X2.data(), scmath::MaxLimbs);
      scmath::SwapN(mask, Z1.data(), Z2.data(), scmath::MaxLimbs);
      // (X2, Z2) := P1 + P2
      f_.Mul(t, X1, Z2);
      // With t = X1 Z2 and u = X2 Z1, the sum has Z = (t + u)^2 and X = x Z + t u. It must be
      // formed before the doubling, which overwrites X1 and Z1.
      f_.Mul(u, X2, Z1);
      TF2mField::Add(Z2, t, u);
      f_.Sqr(Z2, Z2);
      f_.Mul(t, t, u);
      f_.Mul(X2, x, Z2);
      TF2mField::Add(X2, X2, t);
      // (X1, Z1) := 2 P1
      f_.Sqr(t, X1);
      f_.Sqr(u, Z1);
      // The doubled point has Z = X1^2 Z1^2 and X = X1^4 + b Z1^4. The squares in t and u are used
      // for Z first and then squared again for X.
      f_.Mul(Z1, t, u);
      f_.Sqr(t, t);
      f_.Sqr(u, u);
      f_.Mul(u, u, b_);
      TF2mField::Add(X1, t, u);
      scmath::SwapN(mask, X1.data(), X2.data(), scmath::MaxLimbs);
      scmath::SwapN(mask, Z1.data(), Z2.data(), scmath::MaxLimbs);
    }
    SecureZero(kk.data(), sizeof kk);
    // Z1 = 0 means that k P is infinity, as for k = 0. The test comes before the inversion, which
    // would turn 0 into 0 and give a false x.
    u64 infinite = TF2mField::IsZeroMask(Z1);
    scmath::Declassify(&infinite, sizeof infinite);
    if (infinite != 0) return Infinite(outX, outY);
    // x3 = X1/Z1; y3 = (x + x3)[(X1 + xZ1)(X2 + xZ2) + (x^2 + y)(Z1 Z2)] / (x Z1 Z2) + y,
    // or x + y when (k + 1) P is the point at infinity (Z2 zero: k P = -P), by a mask.
    TFe x3, y3, zz, inv, s1, s2, w;
    f_.Inv(inv, Z1);
    f_.Mul(x3, X1, inv);
    f_.Mul(zz, Z1, Z2);
    f_.Mul(s1, x, Z1);
    TF2mField::Add(s1, s1, X1);
    f_.Mul(s2, x, Z2);
    TF2mField::Add(s2, s2, X2);
    f_.Mul(s1, s1, s2);
    f_.Sqr(w, x);
    TF2mField::Add(w, w, y);
    f_.Mul(w, w, zz);
    TF2mField::Add(s1, s1, w);
    TF2mField::Add(w, x, x3);
    f_.Mul(s1, s1, w);
    // A second inversion, of x Z1 Z2. When Z2 is 0 this product is 0 and so is its inverse, which
    // leaves y3 = y; the selection below then puts x + y in its place.
    f_.Mul(zz, zz, x);
    f_.Inv(inv, zz);
    f_.Mul(y3, s1, inv);
    TF2mField::Add(y3, y3, y);
    TFe negY;
    TF2mField::Add(negY, x, y);
    // -P is (x, x + y) on a binary curve. Both candidates are computed and one is chosen by mask,
    // because a branch would show that the scalar is n - 1.
    scmath::SelectN(y3.data(), TF2mField::IsZeroMask(Z2), negY.data(), y3.data(), scmath::MaxLimbs);
    for (size_t i = 0; i < scmath::MaxLimbs; ++i) {
      outX[i] = x3[i];
      outY[i] = y3[i];
    }
    // The intermediate values go with the result: from X2 and Z2, which hold (k + 1) P, or from
    // the inverses, the secret point could be worked out again.
    for (TFe* v : {&X1, &Z1, &X2, &Z2, &t, &u, &x3, &y3, &zz, &inv, &s1, &s2, &w})
      SecureZero(v->data(), sizeof(TFe));
    return true;
  }

  // Affine formulas with a case for each kind of input, so the steps depend on the points, unlike
  // those of MultiplySecret.
  std::unique_ptr<TScCustomECPoint> AddPoints(const TScCustomECPoint& a, const TScCustomECPoint& b) const override {
    const TScECPointBI& p = AsPointBI(a);
    const TScECPointBI& q = AsPointBI(b);
    if (p.IsInfinity()) return q.Clone();
    if (q.IsInfinity()) return p.Clone();
    TFe x1 = TF2mField::FromBig(p.X), y1 = TF2mField::FromBig(p.Y);
    TFe x2 = TF2mField::FromBig(q.X), y2 = TF2mField::FromBig(q.Y);
    TFe lambda, x3, y3, t;
    if (p.X == q.X) {
      // Only (x, y) and (x, x + y) share an x, so a different y means opposite points, whose sum
      // is infinity. With x = 0 the two are one point, its own negative, and doubling it gives
      // infinity too; the division by x below thus never meets zero.
      if (!(p.Y == q.Y) || p.X.IsZero()) return std::make_unique<TScECPointBI>(TBigInteger(), TBigInteger(), true);
      // lambda = x + y / x; x3 = lambda^2 + lambda + a; y3 = x^2 + (lambda + 1) x3
      f_.Inv(t, x1);
      f_.Mul(lambda, y1, t);
      TF2mField::Add(lambda, lambda, x1);
      f_.Sqr(x3, lambda);
      TF2mField::Add(x3, x3, lambda);
      TF2mField::Add(x3, x3, a_);
      TFe l1 = lambda;
      // Adds the field element 1, which is bit 0 of the lowest limb.
      l1[0] ^= 1;
      f_.Mul(y3, l1, x3);
      f_.Sqr(t, x1);
      TF2mField::Add(y3, y3, t);
    } else {
      // lambda = (y1 + y2) / (x1 + x2); x3 = lambda^2 + lambda + x1 + x2 + a;
      // y3 = lambda (x1 + x3) + x3 + y1
      TFe sx, sy;
      TF2mField::Add(sx, x1, x2);
      TF2mField::Add(sy, y1, y2);
      // sx is not zero here, as the x coordinates differ.
      f_.Inv(t, sx);
      f_.Mul(lambda, sy, t);
      f_.Sqr(x3, lambda);
      TF2mField::Add(x3, x3, lambda);
      TF2mField::Add(x3, x3, sx);
      TF2mField::Add(x3, x3, a_);
      TF2mField::Add(t, x1, x3);
      f_.Mul(y3, lambda, t);
      TF2mField::Add(y3, y3, x3);
      TF2mField::Add(y3, y3, y1);
    }
    return std::make_unique<TScECPointBI>(TF2mField::ToBig(x3), TF2mField::ToBig(y3));
  }

 private:
  // y^2 + xy = x^3 + ax^2 + b
  bool OnCurve(const TBigInteger& px, const TBigInteger& py) const {
    TFe x = TF2mField::FromBig(px), y = TF2mField::FromBig(py), lhs, rhs, t;
    f_.Sqr(lhs, y);
    f_.Mul(t, x, y);
    TF2mField::Add(lhs, lhs, t);
    f_.Sqr(t, x);
    TF2mField::Add(rhs, x, a_);
    f_.Mul(rhs, rhs, t);
    TF2mField::Add(rhs, rhs, b_);
    TF2mField::Add(t, lhs, rhs);
    return TF2mField::IsZeroMask(t) != 0;
  }

  TF2mField f_;
  TFe a_, b_;
};

// One object per curve, made on first use.
std::array<std::unique_ptr<TScCustomECCryptography>, ScECNameCount> curveObjects;
// Guards the filling of curveObjects. Once call_once has returned, threads read the array without
// a lock, so nothing may change it later.
std::once_flag curveObjectsMade;

}  // namespace

std::unique_ptr<TScCustomECCryptography> MakeX25519Cryptography();

// The default for a curve class without multiplication on limbs. The prime and binary classes
// replace it, and their shared base calls it only through them.
bool TScCustomECCryptography::MultiplySecret(u64*, u64*, const TScCustomECPoint&, const u64*) const {
  RaiseScError(seInvalidOperation);
}

std::unique_ptr<TScCustomECPoint> TScCustomECCryptography::AddPoints(const TScCustomECPoint&,
                                                                     const TScCustomECPoint&) const {
  RaiseScError(seInvalidOperation);
}

TBigInteger TScCustomECCryptography::GeneratePrivateKey() const { return RandomScalarBelow(Order()); }

// The general path, through MultiplyPoint. An X25519 product already holds its bytes in Value;
// other points give X padded to the field length. The prime and binary curves override this to
// keep X out of big integers.
TBytes TScCustomECCryptography::ComputeSharedSecret(const TScCustomECPoint& peer, const TBigInteger& scalar) const {
  auto product = MultiplyPoint(peer, scalar);
  if (const auto* u = dynamic_cast<const TScX25519Point*>(product.get())) return u->Value;
  const TScECPointBI& p = AsPointBI(*product);
  if (p.IsInfinity()) RaiseScError(seInvalidInputArgs);
  return p.X.GetBytesPadded(GetSize());
}

// Returns a pointer that the array keeps owning: callers must not delete it, and callers on all
// threads share the object. The range is checked first, as the name is used as an index.
const TScCustomECCryptography* TScCustomECCryptography::ForName(TScECName name) {
  if (static_cast<int>(name) >= ScECNameCount) RaiseScError(seInvalidEllipticCurveName);
  // The first call, for whichever name, builds the objects of all curves. If one constructor
  // throws, the flag stays unset and the next call starts again from the beginning.
  std::call_once(curveObjectsMade, [] {
    curveObjects[x25519] = MakeX25519Cryptography();
    for (const auto& params : kCurves) {
      if (params.binary) curveObjects[params.name] = std::make_unique<TScECCryptographyBinary>(params);
      else curveObjects[params.name] = std::make_unique<TScECCryptographyPrime>(params);
    }
  });
  return curveObjects[name].get();
}

// The table is a local static, so the language has it filled once even when several threads arrive
// together, and the returned reference stays valid until the program ends. Asking for the facts of
// a curve does not build its arithmetic.
const TScECCurveInfo& GetECCurveInfo(TScECName name) {
  static const std::array<TScECCurveInfo, ScECNameCount> table = [] {
    std::array<TScECCurveInfo, ScECNameCount> t{};
    for (int i = 0; i < ScECNameCount; ++i) t[static_cast<size_t>(i)] = MakeInfo(static_cast<TScECName>(i));
    return t;
  }();
  if (static_cast<int>(name) >= ScECNameCount) RaiseScError(seInvalidEllipticCurveName);
  return table[name];
}

}  // namespace kestro
