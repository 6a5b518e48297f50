// Decoding a certificate of about 1.5 KB with a certificate-shaped description and reading
// ten fields by name, beside a plain TLV walk over the same DER that finds the same ten
// elements by their positions and reads them with the same content codecs. Reports each
// run's time, heap allocations per call, and at the end the ratio of each decode's
// processor time to the walk's, each the best of the repetitions when there are several
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true on a busy
// machine). One compiler decodes the certificate again and again, as a program that reads
// many certificates does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <stdexcept>

#include "BenchAllocations.h"
#include "BenchReport.h"
#include "platform/Units.h"
#include "secure/pki/ScASN1.h"

namespace {

using namespace kestro;

// A self-signed RSA 2048 certificate with a six-part subject and ten extensions (1460 octets),
// made once with openssl req -x509.
constexpr const char* kCertificateHex[] = {
    "308205b030820498a0030201020214084a320da186cd6e436f760aec3af80723f6fd3b300d06092a864886f70d01010b0500"
    "3081a3310b3009060355040613024445310f300d06035504080c064265726c696e310f300d06035504070c064265726c696e"
    "3121301f060355040a0c184b657374726f2054657374204f7267616e69736174696f6e31133011060355040b0c0a42656e63"
    "686d61726b733118301606035504030c0f7777772e6578616d706c652e6f72673120301e06092a864886f70d010901161162"
    "656e6368406578616d706c652e6f7267301e170d3236313232373039343734385a170d3336313232343039343734385a3081"
    "a3310b3009060355040613024445310f300d06035504080c064265726c696e310f300d06035504070c064265726c696e3121"
    "301f060355040a0c184b657374726f2054657374204f7267616e69736174696f6e31133011060355040b0c0a42656e63686d"
    "61726b733118301606035504030c0f7777772e6578616d706c652e6f72673120301e06092a864886f70d010901161162656e"
    "6368406578616d706c652e6f726730820122300d06092a864886f70d01010105000382010f003082010a0282010100f29b39"
    "0cf13ed8d185309ea7301f3e4cdf9c63660dda183eec23ef8ead22d3ab34d5c2d1c6f20fbd32965cf973057769aaf6192f22"
    "d70d65d38eeeb28d98fde5ddb3c50b4d45560e27b79fb8501455c0661369d3bcdaeb00c8102adb20af5d733bfa92ef58e554"
    "cbc46dbc1b69550f0bd969e3bd7bcab92403f250702cb6b482c64ec7779ee0ab444009cb1761b82ae7a1b3233c3e68e11d28"
    "15907533215018b91ea8c70d706d4a59d8e5a463dc8d1916efdcdc6ac08939b7bee9515ace203da185a0f8ab7ddbdebfc7df"
    "4f18fcffb8365ded08dc5751cad73514ac851f659aca4273361a8671308daa1f84313280a201cb751dbd62d68eae3846bb27"
    "b885130203010001a38201d8308201d4306e0603551d1104673065820f7777772e6578616d706c652e6f726782106d61696c"
    "2e6578616d706c652e6f7267820f6674702e6578616d706c652e6f7267820f6170692e6578616d706c652e6f726787047f00"
    "0001861868747470733a2f2f7777772e6578616d706c652e6f72672f300e0603551d0f0101ff0404030205a0301d0603551d"
    "250416301406082b0601050507030106082b06010505070302300c0603551d130101ff04023000301d0603551d0e04160414"
    "41ba781ac2fdd0f759e933dd81071af56097d01b302e0603551d1f042730253023a021a01f861d687474703a2f2f63726c2e"
    "6578616d706c652e6f72672f63612e63726c305e06082b0601050507010104523050302406082b0601050507300186186874"
    "74703a2f2f6f6373702e6578616d706c652e6f72672f302806082b06010505073002861c687474703a2f2f63612e6578616d"
    "706c652e6f72672f63612e63727430220603551d20041b30193008060667810c010202300d060b2b0601040182df13010101"
    "305206096086480186f842010d044516434b657374726f2062656e63686d61726b2063657274696669636174652c2061626f"
    "7574206f6e6520616e6420612068616c66206b696c6f6279746573206f6620444552300d06092a864886f70d01010b050003"
    "82010100d78bf2d581007dc7d126b3788393225e2f464361416f44958caf10df7721325fec970347556c1794bdb6838544ad"
    "e151227c31528604bbb7815e12081962dca34f4b6e62453f2c2fe36fc35885562e1e539a00fcde1db5aba648a3649e1f393b"
    "19246fa67a9e89c05d7be2e15645d41ced8aedffdd9ef159a5c31eb28ec49ad80b9e90bcb8a310412ff30e264f7ac7891242"
    "7df31c3db08617bedc3362c77bbc9aaab663772c7c1c2033fdc5c81c1b648990b452062a69c06842e616dcf5ff78182a8861"
    "b9763d88111137aa8577081bd26c5f0c583a68a9376d6aa85a6d6e722d5dbffe9d60995628f9d2b0e33fa3d9b7947b224000"
    "4067c75b36c7948f051e"
};

// The hex text holds two digits per octet, so the result is half as long as the joined string. The
// digits "82", for instance, become the octet 130.
TBytes CertificateBytes() {
  std::string hex;
  for (const char* line : kCertificateHex) hex += line;
  TBytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

// The names given here are the ones ReadByName looks up, so renaming an element means changing
// both. Some names, such as Algorithm, AttrType and Parameters, occur under several parents, so a
// lookup from the root is not enough to reach each of them. The parts that a certificate may leave
// out are marked OPTIONAL; Walk has to allow for the same absences by testing tags.
const char kCertificateDescription[] =
    "SEQ {\"TBSCertificate\" SEQ {\"Version\" OPTIONAL [0] INT, \"SerialNumber\" INT, "
    "\"Signature\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}, "
    "\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}}, "
    "\"Validity\" SEQ {\"NotBefore\" CHOICE {UTCTIME, GENTIME}, \"NotAfter\" CHOICE {UTCTIME, GENTIME}}, "
    "\"Subject\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}}, "
    "\"SubjectPublicKeyInfo\" SEQ {\"Algorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}, "
    "\"SubjectPublicKey\" BIT}, \"IssuerUniqueID\" OPTIONAL [1] IMPLICIT BIT, "
    "\"SubjectUniqueID\" OPTIONAL [2] IMPLICIT BIT, "
    "\"Extensions\" OPTIONAL [3] SEQ[] {SEQ {\"ExtnID\" OID, \"Critical\" OPTIONAL BOOL, \"ExtnValue\" OCTSTR}}}, "
    "\"SignatureAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}, \"SignatureValue\" BIT}";

// The ten values both sides read.
struct TFields {
  // The issuer, subject and extensions are kept as whole encoded elements, header included, while
  // the other byte fields hold decoded content. Walk and ReadByName must agree on this choice for
  // each field, or Check stops the benchmark.
  TBytes serial, issuer, subject, publicKey, extensions, signature;
  AnsiString algorithm, signatureAlgorithm;
  TDateTime notBefore = 0, notAfter = 0;
  // The defaulted comparison covers every member, so a field added to the struct is compared by
  // Check without further work, and must then be filled by both sides.
  bool operator==(const TFields&) const = default;
};

// The members are initialised before the constructor body runs, so der is complete when it is
// copied into the stream. The walk finds its positions in der but reads the contents from stream,
// which therefore must hold the same octets at the same offsets. The description is compiled here
// once, so no benchmark measures that step.
struct TFixture {
  TBytes der = CertificateBytes();
  TMemoryStream stream;
  std::unique_ptr<TScRootLexemInfo> description = TScASN1Compiler::Compile(kCertificateDescription);
  TFixture() { stream.WriteBuffer(der.data(), static_cast<int64_t>(der.size())); }
};

// The object is built on the first call, which comes from a running benchmark and so after main
// has called InitializeUnits. An object at namespace scope would compile its description before
// that. All benchmarks share this one stream and its position.
TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

// The compiler must have decoded the certificate just before this call. Each name has to match the
// spelling in kCertificateDescription, and each value must take the same form as in Walk.
void ReadByName(TScASN1Compiler& compiler, TFields& f) {
  f.serial = compiler.LexemByName("SerialNumber")->GetAsBytes();
  f.algorithm = compiler.LexemByName("Algorithm")->GetAsOID();
  f.issuer = compiler.LexemByName("Issuer")->GetEncodedData();
  f.notBefore = compiler.LexemByName("NotBefore")->GetAsDateTime();
  f.notAfter = compiler.LexemByName("NotAfter")->GetAsDateTime();
  f.subject = compiler.LexemByName("Subject")->GetEncodedData();
  f.publicKey = compiler.LexemByName("SubjectPublicKey")->GetAsBytes();
  f.extensions = compiler.LexemByName("Extensions")->GetEncodedData();
  // The search starts from the SignatureAlgorithm element because the name Algorithm also occurs
  // inside TBSCertificate. From the root, the same name serves for the field read a few statements
  // earlier.
  f.signatureAlgorithm = compiler.LexemByName("SignatureAlgorithm")->LexemByName("Algorithm")->GetAsOID();
  f.signature = compiler.LexemByName("SignatureValue")->GetAsBytes();
}

// ---- The plain walk ---------------------------------------------------------------------

struct TTlv {
  // Offsets count from the start of the whole certificate, not from the parent element, so they
  // can be passed on to the stream reader unchanged.
  int64_t offset = 0;  // first header octet
  int64_t header = 0;
  int64_t length = 0;
  uint8_t tag = 0;
  // This is where the first child of a constructed element starts. For the outer SEQUENCE, with
  // offset 0 and a header of 4, it is 4.
  int64_t Content() const { return offset + header; }
  // This is also where the next sibling starts. The serial number at offset 13 has a header of 2
  // and a length of 20, so the element after it begins at 35.
  int64_t End() const { return offset + header + length; }
};

// Reads only the header at pos, which must be the position of an element's tag. The tag is taken
// as a single octet, which is enough for tag numbers below 31, and the length must be in definite
// form, as DER requires.
TTlv ReadTlv(const TBytes& der, int64_t pos) {
  TTlv t;
  t.offset = pos;
  t.tag = der[static_cast<size_t>(pos)];
  const uint8_t first = der[static_cast<size_t>(pos + 1)];
  t.header = 2;
  // In the short form the octet is the length itself: 0x14 means 20 content octets.
  if (first < 0x80) {
    t.length = first;
  } else {
    // In the long form the low seven bits give the number of length octets, most significant
    // first. The certificate starts with 30 82 05 b0: two length octets follow, 5 * 256 + 176
    // gives 1456, and the header grows from 2 to 4.
    for (int i = 0; i < (first & 0x7F); ++i) t.length = t.length << 8 | der[static_cast<size_t>(pos + 2 + i)];
    t.header += first & 0x7F;
  }
  // An element may end exactly at the end of the data, as the outer one does with 4 + 1456 = 1460,
  // so only a greater end is refused.
  if (t.End() > static_cast<int64_t>(der.size())) throw std::runtime_error("bad certificate");
  return t;
}

// A reader window over an element found by the walk.
TScLexemData Window(const TTlv& t, TScASN1DataType type) {
  // The header is kept apart from Size, so the codec gets the content alone; the serial number
  // becomes offset 13, header 2 and size 20. The type comes from the caller, since the tag is not
  // consulted here.
  TScLexemData data;
  data.Offset = t.offset;
  data.HeaderLen = static_cast<int32_t>(t.header);
  data.Size = t.length;
  data.DataType = type;
  return data;
}

// The header is counted into Size and the element is presented as an octet string, so GetAsBytes
// yields the complete encoding, to match GetEncodedData on the named side. The issuer, with a
// header of 3 and a length of 163, gives a size of 166.
TScLexemData Whole(const TTlv& t) {
  TScLexemData data;
  data.Offset = t.offset;
  data.Size = t.header + t.length;
  data.DataType = TScASN1DataType::dtOctetString;
  return data;
}

// Moves through the certificate by position: Content() steps into an element and End() steps over
// it. The order of the reads is the order of the fields in the certificate, since each position
// comes from the element before. Tags are tested only where a part is optional or has a choice of
// types.
void Walk(const TBytes& der, TStream* stream, TFields& f) {
  using DT = TScASN1DataType;
  const TTlv certificate = ReadTlv(der, 0);
  const TTlv tbs = ReadTlv(der, certificate.Content());
  TTlv t = ReadTlv(der, tbs.Content());
  // The version may be absent. Its tag 0xA0 is context-specific, constructed, number 0. Here it
  // fills offsets 8 to 12, and stepping over it leaves t on the serial number at 13.
  if (t.tag == 0xA0) t = ReadTlv(der, t.End());
  f.serial = TScASN1Reader::GetAsBytes(stream, Window(t, DT::dtInteger));
  const TTlv signature = ReadTlv(der, t.End());
  f.algorithm = TScASN1Reader::GetAsOID(stream, Window(ReadTlv(der, signature.Content()), DT::dtObjectIdentifier));
  // Continuing from signature.End() passes over the algorithm's parameters without looking at
  // them.
  const TTlv issuer = ReadTlv(der, signature.End());
  f.issuer = TScASN1Reader::GetAsBytes(stream, Whole(issuer));
  const TTlv validity = ReadTlv(der, issuer.End());
  const TTlv notBefore = ReadTlv(der, validity.Content());
  const TTlv notAfter = ReadTlv(der, notBefore.End());
  // Tag 0x17 is UTCTime; the other type the description allows is GeneralizedTime. The two dates
  // are tested separately because one certificate may use both forms.
  auto timeType = [](const TTlv& x) { return x.tag == 0x17 ? DT::dtUTCTime : DT::dtGeneralizedTime; };
  f.notBefore = TScASN1Reader::GetAsDateTime(stream, Window(notBefore, timeType(notBefore)));
  f.notAfter = TScASN1Reader::GetAsDateTime(stream, Window(notAfter, timeType(notAfter)));
  const TTlv subject = ReadTlv(der, validity.End());
  f.subject = TScASN1Reader::GetAsBytes(stream, Whole(subject));
  const TTlv spki = ReadTlv(der, subject.End());
  const TTlv keyAlgorithm = ReadTlv(der, spki.Content());
  f.publicKey = TScASN1Reader::GetAsBytes(stream, Window(ReadTlv(der, keyAlgorithm.End()), DT::dtBit));
  // Up to three optional elements follow the key, so their tags decide, not their positions. Each
  // header takes at least two octets, so pos advances even over an empty element.
  for (int64_t pos = spki.End(); pos < tbs.End();) {
    t = ReadTlv(der, pos);
    // Tag 0xA3 is the explicit [3] wrapper. The window begins at the wrapper's own header, not at
    // the SEQUENCE inside it.
    if (t.tag == 0xA3) f.extensions = TScASN1Reader::GetAsBytes(stream, Whole(t));
    pos = t.End();
  }
  // The outer signature algorithm follows the signed part, which starts at 4 and ends at 4 + 4 +
  // 1176 = 1184. It takes 15 octets, so the signature value starts at 1199 and ends at 1460.
  const TTlv signatureAlgorithm = ReadTlv(der, tbs.End());
  f.signatureAlgorithm =
      TScASN1Reader::GetAsOID(stream, Window(ReadTlv(der, signatureAlgorithm.Content()), DT::dtObjectIdentifier));
  f.signature = TScASN1Reader::GetAsBytes(stream, Window(ReadTlv(der, signatureAlgorithm.End()), DT::dtBit));
}

// Both sides find the same values.
bool Check(benchmark::State& state) {
  TFixture& fx = Fixture();
  TFields walked, named;
  Walk(fx.der, &fx.stream, walked);
  TScASN1Compiler compiler;
  // The stream is shared and its position may be anywhere by now, so it is set back to the start
  // before decoding.
  fx.stream.SetPosition(0);
  if (!compiler.ParseStream(*fx.description, &fx.stream)) {
    state.SkipWithError("the certificate does not decode");
    return false;
  }
  ReadByName(compiler, named);
  // Two empty extension fields would compare equal, so an empty one is refused separately. It
  // would mean that the walk never met the [3] element.
  if (!(walked == named) || walked.extensions.empty()) {
    state.SkipWithError("the two sides read different values");
    return false;
  }
  return true;
}

// Runs body once per iteration after checking that both sides agree; counts allocations.
template <class Body>
void Run(benchmark::State& state, Body body) {
  // Check has already reported the error through the state, and the timed loop must not be entered
  // after that.
  if (!Check(state)) return;
  // The count is read after Check so that the allocations of its own decode and walk are left out.
  const long before = bench::AllocationCount();
  for (auto _ : state) body();
  bench::SetAllocationsPerCall(state, before);
}

void BM_TLVWalk(benchmark::State& state) {
  TFixture& fx = Fixture();
  TFields f;
  Run(state, [&] {
    Walk(fx.der, &fx.stream, f);
    benchmark::DoNotOptimize(f);
  });
}

// The caller's stream decoded in place.
void BM_ParseStreamAndRead(benchmark::State& state) {
  TFixture& fx = Fixture();
  TScASN1Compiler compiler;
  TFields f;
  Run(state, [&] {
    // Rewinding is part of each iteration, as the previous decode has moved the position. Its
    // small cost is included in the measured time.
    fx.stream.SetPosition(0);
    // The result can be ignored because Check has decoded the same stream with the same
    // description.
    compiler.ParseStream(*fx.description, &fx.stream);
    ReadByName(compiler, f);
    benchmark::DoNotOptimize(f);
  });
}

// The bytes copied into the compiler's own stream first.
void BM_ParseDataAndRead(benchmark::State& state) {
  TFixture& fx = Fixture();
  TScASN1Compiler compiler;
  TFields f;
  Run(state, [&] {
    compiler.ParseData(*fx.description, fx.der);
    ReadByName(compiler, f);
    benchmark::DoNotOptimize(f);
  });
}

// The decode alone, without reading the fields.
void BM_ParseStreamOnly(benchmark::State& state) {
  TFixture& fx = Fixture();
  TScASN1Compiler compiler;
  Run(state, [&] {
    fx.stream.SetPosition(0);
    benchmark::DoNotOptimize(compiler.ParseStream(*fx.description, &fx.stream));
  });
}

// The reporter below finds its baseline and its targets by these function names, so a renamed
// benchmark has to be renamed there too.
BENCHMARK(BM_TLVWalk);
BENCHMARK(BM_ParseStreamAndRead);
BENCHMARK(BM_ParseDataAndRead);
BENCHMARK(BM_ParseStreamOnly);

// Collects the smallest processor time per benchmark while the runs are reported and prints the
// comparison once all are done.
class TRatioReporter : public bench::TTimesReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    TTimesReporter::ReportRuns(runs);
    // The best processor time of each benchmark's repetitions (aggregates left out).
    for (const Run& run : runs) {
      // With repetitions the library also reports rows such as the mean and the standard
      // deviation. A standard deviation is usually far smaller than a run's time and would be
      // mistaken for the best.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double t = run.GetAdjustedCPUTime();
      // emplace leaves an existing entry alone, so later repetitions reach the comparison. Times
      // of 5200, 4900 and 5100 leave 4900.
      auto [it, added] = best_.emplace(run.benchmark_name(), t);
      if (!added && t < it->second) it->second = t;
    }
  }

  void Finalize() override {
    TTimesReporter::Finalize();
    // Processor times, so that a busy machine's waits count on neither side.
    auto best = [this](const std::string& name) {
      // find is used because operator[] would add a row for a benchmark that the command line left
      // out.
      auto it = best_.find(name);
      return it == best_.end() ? 0.0 : it->second;
    };
    const double walk = best("BM_TLVWalk");
    std::printf("\n%-28s %12s %14s\n", "benchmark", "cpu (ns)", "vs TLV walk");
    for (const auto& [name, t] : best_) {
      // A walk time of 0 means that the walk did not run, and the ratio is then printed as 0.00
      // instead of dividing. With a walk of 5000 ns, a decode of 40000 ns prints 8.00. The target
      // is only shown beside the figure; missing it does not change the exit code.
      std::printf("%-28s %12.0f %14.2f  %s\n", name.c_str(), t, walk > 0 ? t / walk : 0.0,
                  name == "BM_ParseStreamAndRead" || name == "BM_ParseDataAndRead" ? "target <= 10" : "");
    }
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

// The units are set up before the first benchmark builds the fixture, and are finalised even when
// RunBenchmarks returns 1 for an unknown argument.
int main(int argc, char** argv) {
  kestro::InitializeUnits();
  TRatioReporter reporter;
  const int rc = kestro::bench::RunBenchmarks(argc, argv, reporter);
  kestro::FinalizeUnits();
  return rc;
}
