// CMS: signed and enveloped messages decoded from the same bytes, their signers verified
// with the certificates they carry, their recipient entries copied and written again.
#include "FuzzCommon.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScVantorCertificate.h"

using namespace kestro;

void FuzzOne(const uint8_t* data, size_t size) {
  const TBytes der = fuzz::BytesOf(data, size);
  {
    TScCMSSignedData message;
    bool decoded = false;
    fuzz::Attempt([&] {
      message.Decode(der);
      decoded = true;
    });
    if (decoded) {
      for (int i = 0; i < message.Certificates().GetCount(); ++i)
        fuzz::Attempt([&] { message.Verify(message.Certificates().GetCertificate(i)); });
      fuzz::Attempt([&] { (void)message.Encode(true); });
    }
  }
  {
    TScCMSEnvelopedData message;
    bool decoded = false;
    fuzz::Attempt([&] {
      message.Decode(der);
      decoded = true;
    });
    if (!decoded) return;
    for (int i = 0; i < message.RecipientInfos().GetCount(); ++i) {
      fuzz::Attempt([&] {
        message.RecipientInfos().GetRecipientInfo(i)->Clone();
        message.RecipientInfos().GetRecipientInfo(i)->Encode();
      });
    }
    fuzz::Attempt([&] { (void)message.Encode(); });
  }
}
