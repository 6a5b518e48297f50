// In-place decryption of blob values by the field encryptor.
//
// The encryptor (crypto library) knows nothing of blobs; this unit hands it the pieces
// of a TBlob's content and writes their new used lengths back. It installs itself at
// load time as the encryptor's blob procedure, so that TCREncryptor::DecryptValue with
// kind 31 and a TBlob* as the buffer works; DecryptBlobValue is the same call made
// directly.
#pragma once

#include <cstdint>

#include "crypto/CREncryption.h"
#include "datavalues/MemDataBlob.h"

namespace kestro {

// Recognises and decrypts the blob's stored value in place, piece by piece: the first
// piece's plain bytes move to its start, every piece keeps the plain bytes it holds and
// pieces that held only header, padding or digest bytes are left empty (with their
// memory). size: the blob's size afterwards (its size when not encrypted; 0 with
// ddtError). No rollback copy is taken.
void DecryptBlobValue(TCREncryptor& encryptor, TBlob& blob, int32_t& size, TCRDecryptedDataType& result);

}  // namespace kestro
