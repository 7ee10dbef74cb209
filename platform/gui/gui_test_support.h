// Qt-only helpers for the GUI tests beside the driver (testing/driver.h):
// pixels of grabbed widgets and image files made in memory.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <ostream>

#include "platform/gui/controls.h"
#include "platform/gui/qt_access.h"
#include "platform/gui/testing/driver.h"

// Failures print Qt's strings as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace qelvaro::gui::testing {

// The widget drawn as it is now.
inline QImage Grabbed(QWidget* w) { return w->grab().toImage(); }

// Whether two colours differ by at most `tolerance` in every channel (styles
// shade their fills a little).
inline bool Near(const QColor& a, const QColor& b, int tolerance = 8) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QColor PixelAt(QWidget* w, int x, int y) { return Grabbed(w).pixelColor(x, y); }

// The bytes of an image file of the given format ("PNG", "BMP") holding image.
inline std::string ImageFile(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

}  // namespace qelvaro::gui::testing
