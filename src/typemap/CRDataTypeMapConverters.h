// CRDataTypeMap, the converter class: TDataConverters gathers every converter family under one
// name. The built-in matrix registers its members (&TDataConverters::BCDToInt8 and so on) and a
// module that adds converters of its own derives from it. This is the one declaration that
// names all the families; a new family is added to its base list and nowhere else.
#pragma once

#include "typemap/CRDataTypeMapConvBlob.h"
#include "typemap/CRDataTypeMapConvBoolean.h"
#include "typemap/CRDataTypeMapConvBytes.h"
#include "typemap/CRDataTypeMapConvDateText.h"
#include "typemap/CRDataTypeMapConvDateTime.h"
#include "typemap/CRDataTypeMapConvDecimal.h"
#include "typemap/CRDataTypeMapConvFloat.h"
#include "typemap/CRDataTypeMapConvInteger.h"
#include "typemap/CRDataTypeMapConvTextBinary.h"
#include "typemap/CRDataTypeMapConvTextDate.h"
#include "typemap/CRDataTypeMapConvTextFloat.h"
#include "typemap/CRDataTypeMapConvTextNumber.h"
#include "typemap/CRDataTypeMapConvTextString.h"
#include "typemap/CRDataTypeMapConvVariant.h"

namespace kestro {

// Static members only: no data, never instantiated. The families share TDataConverterHelpers
// (and some TDateTimeConverterHelpers / TTextSourceConverterHelpers) as non-virtual bases;
// static members reached through several paths are not ambiguous.
class TDataConverters : public TDecimalConverters,
                        public TIntegerConverters,
                        public TFloatConverters,
                        public TBooleanConverters,
                        public TDateTimeConverters,
                        public TDateTextConverters,
                        public TTextNumberConverters,
                        public TTextFloatConverters,
                        public TTextDateConverters,
                        public TTextStringConverters,
                        public TTextBinaryConverters,
                        public TVariantConverters,
                        public TBlobConverters,
                        public TBytesConverters {};

}  // namespace kestro
