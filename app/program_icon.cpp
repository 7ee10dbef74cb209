/*
 * Returns the embedded table's first entry as Bytes, its size narrowed to 32 bits.
 */
#include "app/program_icon.h"

#include <cstdint>

namespace qelvaro {

Bytes ProgramIcon() {
  const internal::EmbeddedFile& icon = internal::kEmbeddedFiles[0];
  return Bytes(icon.data, static_cast<std::int32_t>(icon.size));
}

}  // namespace qelvaro
