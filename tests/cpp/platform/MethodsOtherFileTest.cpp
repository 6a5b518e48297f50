// The other file of MethodsTest.SameNamedClassesOfTwoFilesKeepTheirOwnThunks: a class of
// the name used there, in an unnamed namespace of this file, bound the same way.
#include "platform/Methods.h"

namespace kestro {
namespace {

class TSameNamedChooser {
 public:
  int Choose(int value) { return value * factor; }
  long long padding = 0;  // a layout other than the other file's class
  int factor = 10;
};

}  // namespace

namespace methods_test {

int CallTheOtherFilesChooser(int value) {
  TSameNamedChooser chooser;
  return TMethod<int(int)>::Of<&TSameNamedChooser::Choose>(&chooser)(value);
}

const void* TheOtherFilesChooserCode() {
  TSameNamedChooser chooser;
  return TMethod<int(int)>::Of<&TSameNamedChooser::Choose>(&chooser).Code();
}

}  // namespace methods_test
}  // namespace kestro
