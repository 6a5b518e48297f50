// The module's value converters: the Python time codes 251 and 252 against the text
// data types, added once per process to the database layer's converter manager.
#pragma once

#include "platform/Classes.h"

namespace kestro {

class TConverterManager;

struct TPythonConverterManagerMeta : TClass {
  using TClass::TClass;
  // Registers the module's on-demand converters with the manager.
  virtual void AddConverters(TConverterManager& manager) const;
};

class TPythonConverterManager : public TObject {
  KESTRO_CLASS_META(TPythonConverterManager, TObject, TPythonConverterManagerMeta)
};

}  // namespace kestro
