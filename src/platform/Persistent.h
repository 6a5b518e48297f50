// Objects that can copy their state from one another, and that can be streamed.
//
// `target.Assign(source)` asks the source to copy itself into the target through the
// source's AssignTo. A class that can take the state of another overrides Assign (and
// calls the inherited Assign for sources it does not know); a class that can give its state
// to another overrides AssignTo (and calls the inherited AssignTo for targets it does not
// know). When neither side knows the other, EAssignError "Cannot assign a <source class> to
// a <target class>" is raised ("nil" stands for a missing source).
//
// Streaming (platform/Filer.h): a TWriter writes the properties an object defines in its
// two hooks and a TReader reads them back into it. DefinePublishedProperties names the
// published properties (what run-time type information would list, each stored only when
// it differs from its default); DefineProperties the custom ones streamed besides them.
// An override calls the inherited hook first.
#pragma once

#include "platform/Classes.h"

namespace kestro {

class TFiler;

class TPersistent : public TObject {
  KESTRO_CLASS(TPersistent, TObject)
 public:
  virtual void Assign(const TPersistent* source);
  virtual void AssignTo(TPersistent* dest) const;

 protected:
  // Raises EAssignError for assigning source to this object.
  [[noreturn]] void AssignError(const TPersistent* source) const;

  // The published properties that are streamed. The base has none.
  virtual void DefinePublishedProperties(TFiler* filer);
  // The custom properties streamed besides the published ones. The base has none.
  virtual void DefineProperties(TFiler* filer);

 private:
  friend class TReader;
  friend class TWriter;
};

}  // namespace kestro
