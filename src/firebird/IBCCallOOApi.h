// The Firebird 4 parts of the client's object API, declared here by hand: the Firebird 3
// headers this system is built with end IUtil at interface version 2 and know neither
// IDecFloat16, IDecFloat34 nor IInt128.
//
// An interface is a pointer to an object whose second word points at its method table;
// the table starts with a dummy word and the interface version, and every later version
// appends its methods to the table of the version before. So a client's IUtil of version
// 3 (Firebird 4.0) has the Firebird 3 table followed by the version 3 methods, and one of
// version 4 the version 4 methods after those. A method may be called only when the
// table's version is at least the one that added it; the callers test it first.
#pragma once

#include <firebird/Interface.h>

#include <cstdint>

namespace kestro::fb4 {

// IDecFloat16 and IDecFloat34 (interface version 2): values of 8 and 16 bytes.
struct TDecFloat;
struct TDecFloatVTable {
  void* cloopDummy[1];
  uintptr_t version;
  void(CLOOP_CARG* toBcd)(TDecFloat* self, const void* from, int* sign, unsigned char* bcd, int* exp) throw();
  void(CLOOP_CARG* toString)(TDecFloat* self, Firebird::IStatus* status, const void* from, unsigned bufferLength,
                             char* buffer) throw();
  void(CLOOP_CARG* fromBcd)(TDecFloat* self, int sign, const unsigned char* bcd, int exp, void* to) throw();
  void(CLOOP_CARG* fromString)(TDecFloat* self, Firebird::IStatus* status, const char* from, void* to) throw();
};
struct TDecFloat {
  void* cloopDummy[1];
  TDecFloatVTable* cloopVTable;
};

// IInt128 (interface version 2): values of 16 bytes; the scale is the SQL scale (-2: two
// decimal places).
struct TInt128;
struct TInt128VTable {
  void* cloopDummy[1];
  uintptr_t version;
  void(CLOOP_CARG* toString)(TInt128* self, Firebird::IStatus* status, const void* from, int scale,
                             unsigned bufferLength, char* buffer) throw();
  void(CLOOP_CARG* fromString)(TInt128* self, Firebird::IStatus* status, int scale, const char* from,
                               void* to) throw();
};
struct TInt128 {
  void* cloopDummy[1];
  TInt128VTable* cloopVTable;
};

// The version of the value interfaces that has the methods above.
constexpr uintptr_t kValueInterfaceVersion = 2;

// The client's time-zone structures (ISC_TIME_TZ, ISC_TIMESTAMP_TZ and their extended
// forms, laid out in IBCTimeZone.h), passed by address.
using TTimeTz = void;
using TTimeStampTz = void;

// The decoders of IUtil: the parts of a value in its own zone and the zone's name.
using TDecodeTimeTz = void(CLOOP_CARG*)(Firebird::IUtil* self, Firebird::IStatus* status, const TTimeTz* timeTz,
                                        unsigned* hours, unsigned* minutes, unsigned* seconds, unsigned* fractions,
                                        unsigned timeZoneBufferLength, char* timeZoneBuffer) throw();
using TDecodeTimeStampTz = void(CLOOP_CARG*)(Firebird::IUtil* self, Firebird::IStatus* status,
                                             const TTimeStampTz* timeStampTz, unsigned* year, unsigned* month,
                                             unsigned* day, unsigned* hours, unsigned* minutes, unsigned* seconds,
                                             unsigned* fractions, unsigned timeZoneBufferLength,
                                             char* timeZoneBuffer) throw();

// IUtil version 3 (Firebird 4.0): the DECFLOAT interfaces and the time-zone calls.
struct TUtilVTable3 : Firebird::IUtil::VTable {
  TDecFloat*(CLOOP_CARG* getDecFloat16)(Firebird::IUtil* self, Firebird::IStatus* status) throw();
  TDecFloat*(CLOOP_CARG* getDecFloat34)(Firebird::IUtil* self, Firebird::IStatus* status) throw();
  TDecodeTimeTz decodeTimeTz;
  TDecodeTimeStampTz decodeTimeStampTz;
  void(CLOOP_CARG* encodeTimeTz)(Firebird::IUtil* self, Firebird::IStatus* status, TTimeTz* timeTz, unsigned hours,
                                 unsigned minutes, unsigned seconds, unsigned fractions,
                                 const char* timeZone) throw();
  void(CLOOP_CARG* encodeTimeStampTz)(Firebird::IUtil* self, Firebird::IStatus* status, TTimeStampTz* timeStampTz,
                                      unsigned year, unsigned month, unsigned day, unsigned hours, unsigned minutes,
                                      unsigned seconds, unsigned fractions, const char* timeZone) throw();
};

// IUtil version 4 (Firebird 4.0 from its second beta on): INT128 and the extended
// time-zone decoders.
struct TUtilVTable4 : TUtilVTable3 {
  TInt128*(CLOOP_CARG* getInt128)(Firebird::IUtil* self, Firebird::IStatus* status) throw();
  TDecodeTimeTz decodeTimeTzEx;  // the extended layouts
  TDecodeTimeStampTz decodeTimeStampTzEx;
};

constexpr uintptr_t kUtilVersion3 = 3;  // DECFLOAT, time zones
constexpr uintptr_t kUtilVersion4 = 4;  // INT128

// The table of an IUtil of version 3 or later (4 or later), else null.
inline const TUtilVTable3* UtilTable3(Firebird::IUtil* util) {
  if (util == nullptr || util->cloopVTable == nullptr || util->cloopVTable->version < kUtilVersion3) return nullptr;
  return static_cast<const TUtilVTable3*>(util->cloopVTable);
}
inline const TUtilVTable4* UtilTable4(Firebird::IUtil* util) {
  if (util == nullptr || util->cloopVTable == nullptr || util->cloopVTable->version < kUtilVersion4) return nullptr;
  return static_cast<const TUtilVTable4*>(util->cloopVTable);
}

}  // namespace kestro::fb4
