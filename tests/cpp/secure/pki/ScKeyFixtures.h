// Key files for the key format tests, made once per run by openssl (and, for the SSH and
// PuTTY formats, by ssh-keygen and puttygen) in a private temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "platform/Streams.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/foundation/ScVantor.h"

namespace kestro::sctest {

// One generated key: its name (the base of its files), the openssl key kind and whether
// it can sign.
struct TKeyKind {
  std::string name;
  std::string genpkey;  // openssl genpkey arguments
  bool traditional;     // has a traditional PEM form (RSA, DSA, EC)
  bool signs;
};

inline const std::vector<TKeyKind>& KeyKinds() {
  static const std::vector<TKeyKind> kinds = {
      {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", true, true},
      {"dsa", "-paramfile DSAPARAMS", true, true},
      {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", true, true},
      {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", true, true},
      {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", true, true},
      {"ed25519", "-algorithm ED25519", false, true},
      {"x25519", "-algorithm X25519", false, false},
  };
  return kinds;
}

// The folder of generated keys: <name>.pem (PKCS#8 PEM) and <name>.spki (the public key
// as SubjectPublicKeyInfo DER, the reference every import is compared with).
class TKeyFiles {
 public:
  static TKeyFiles& Get() {
    static TKeyFiles files;
    return files;
  }
  const TTempDir& Dir() const { return dir_; }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Pem(const std::string& kind) const { return dir_.File(kind + ".pem"); }
  std::string PublicPem(const std::string& kind) const { return dir_.File(kind + "-pub.pem"); }
  TBytes Spki(const std::string& kind) const { return ReadFile(dir_.File(kind + ".spki")); }

  // Runs an openssl (or other) command that writes one file of the folder; answers the file.
  TBytes Make(const std::string& command, const std::string& file) const {
    RunOk(command + " -out " + dir_.File(file));
    return ReadFile(dir_.File(file));
  }

 private:
  TKeyFiles() {
    RunOk("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -pkeyopt "
          "dsa_paramgen_q_bits:256 -out " + dir_.File("dsaparams.pem"));
    for (const TKeyKind& k : KeyKinds()) {
      std::string args = k.genpkey;
      if (auto at = args.find("DSAPARAMS"); at != std::string::npos)
        args.replace(at, 9, dir_.File("dsaparams.pem"));
      RunOk("openssl genpkey " + args + " -out " + Pem(k.name));
      RunOk("openssl pkey -in " + Pem(k.name) + " -pubout -out " + PublicPem(k.name));
      RunOk("openssl pkey -in " + Pem(k.name) + " -pubout -outform DER -out " + dir_.File(k.name + ".spki"));
    }
  }
  TTempDir dir_;
};

inline TBytes ReadAll(const std::string& path) { return ReadFile(path); }

// The key's signature of data checked by `openssl pkeyutl -verify` with the public key file.
inline bool OpenSslAcceptsSignature(TScKey& key, const std::string& publicPem) {
  const TKeyFiles& files = TKeyFiles::Get();
  const TBytes data = Bytes("the data that is signed");
  int status = 0;
  if (key.IsEd25519()) {
    WriteFile(files.File("sig.in"), data);
    WriteFile(files.File("sig.bin"), key.Sign(data, TScHashAlgorithm::haNone, pmNone));
    Run("openssl pkeyutl -verify -pubin -inkey " + publicPem + " -rawin -in " + files.File("sig.in") +
            " -sigfile " + files.File("sig.bin") + " 2>&1",
        &status);
    return status == 0;
  }
  const TBytes hash = CipherFactory::CreateHash(TScHashAlgorithm::haSHA2_256)->ComputeHash(data);
  WriteFile(files.File("sig.in"), hash);
  WriteFile(files.File("sig.bin"), key.SignHash(hash, TScHashAlgorithm::haSHA2_256, pmPKCS1));
  Run("openssl pkeyutl -verify -pubin -inkey " + publicPem + " -in " + files.File("sig.in") + " -sigfile " +
          files.File("sig.bin") + " -pkeyopt digest:sha256 2>&1",
      &status);
  return status == 0;
}

}  // namespace kestro::sctest
