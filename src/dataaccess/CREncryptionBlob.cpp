// The field encryptor's blob procedure: a TBlob's pieces handed over and written back.
#include "dataaccess/CREncryptionBlob.h"

#include "platform/Exceptions.h"
#include "platform/Units.h"

namespace kestro {

namespace {

constexpr char UnitName[] = "CREncryptionBlob";

// The blob arrives untyped and the cast is unchecked, so the pointer handed in must really be a
// TBlob*.
void DecryptBlobProc(TCREncryptor& encryptor, void* blob, int32_t& size, TCRDecryptedDataType& result) {
  KESTRO_ASSERT(blob != nullptr, UnitName);
  DecryptBlobValue(encryptor, *static_cast<TBlob*>(blob), size, result);
}

void InitializeEncryptionBlob() { SetCRBlobDecryptProc(&DecryptBlobProc); }
void FinalizeEncryptionBlob() {
  // Clears the hook only while it still holds this procedure, so one installed later by other code
  // stays in place.
  if (GetCRBlobDecryptProc() == &DecryptBlobProc) SetCRBlobDecryptProc(nullptr);
}

}  // namespace

KESTRO_UNIT("CREncryptionBlob", uoCREncryptionBlob, InitializeEncryptionBlob, FinalizeEncryptionBlob);

void DecryptBlobValue(TCREncryptor& encryptor, TBlob& blob, int32_t& size, TCRDecryptedDataType& result) {
  blob.CheckValid();
  blob.EnsureLoaded();
  TCRValuePieces pieces;
  // Each entry keeps its piece header as Handle, which is how the new lengths find their way back
  // below.
  for (PPieceHeader piece = blob.FirstPiece(); piece != nullptr; piece = PieceHeader::Next(piece))
    pieces.push_back(TCRValuePiece{PieceHeader::Data(piece), PieceHeader::Used(piece), piece});
  encryptor.DecryptPieces(pieces, size, result);
  // Reached only when DecryptPieces returns normally; after an exception the headers keep their
  // old lengths.
  for (const TCRValuePiece& p : pieces) {
    auto* piece = static_cast<PPieceHeader>(p.Handle);
    if (PieceHeader::Used(piece) != static_cast<uint32_t>(p.Used))
      PieceHeader::SetUsed(piece, static_cast<uint32_t>(p.Used));
  }
}

}  // namespace kestro
