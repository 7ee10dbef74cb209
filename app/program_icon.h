// The program's icon, compiled into the program: the 128-pixel PNG of
// app/desktop/ (the one installed for the desktop's menu), for the window.
//
// Owns: those bytes. Does not own: drawing the icon or handing it to the
// window system (platform/gui/controls.h, 窗口::Settings::icon); the
// installed icon files (app/CMakeLists.txt).
//
// Example:
//   gui::窗口 window("窗口", {.caption = "Qelvaro", .width = 569, .height = 478,
//                            .icon = ProgramIcon()});
#pragma once

#include <cstddef>

#include "text/text.h"

namespace qelvaro {

// The PNG file's bytes.
Bytes ProgramIcon();

namespace internal {

// The table cmake/embed_files.cmake writes for this library: one entry, the
// icon.
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

}  // namespace internal
}  // namespace qelvaro
