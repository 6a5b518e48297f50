/*
 * Keeps one settings record, built on the first call and shared by reference.
 */
#include "platform/FormatSettings.h"

namespace kestro {

TFormatSettings& DefaultFormatSettings() {
  static TFormatSettings settings;
  return settings;
}

}  // namespace kestro
