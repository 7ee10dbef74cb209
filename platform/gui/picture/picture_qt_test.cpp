// The Linux build decodes BMP, GIF, icon and cursor files with Qt's readers:
// their complaints go nowhere, and the application's message handler is the
// one installed again afterwards.
#include "platform/gui/picture/picture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelvaro::platform {
namespace {

std::vector<std::string> g_messages;
void RecordMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  g_messages.push_back(text.toStdString());
}

TEST(DecodePictureQtTest, WritesNoMessagesAndKeepsTheApplicationsHandler) {
  std::ifstream in(std::string(QELVARO_PICTURE_TESTDATA) + "/rle8.bmp", std::ios::binary);
  std::vector<std::uint8_t> bmp{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  ASSERT_GT(bmp.size(), 14u);
  // Pixel data far past the end: Qt's reader complains.
  bmp[10] = 0;
  bmp[11] = 0;
  bmp[12] = 0;
  bmp[13] = 0x40;

  g_messages.clear();
  const QtMessageHandler before = qInstallMessageHandler(RecordMessage);
  testing::internal::CaptureStderr();
  DecodePicture(bmp);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(g_messages.empty());
  qWarning("after");
  qInstallMessageHandler(before);
  EXPECT_THAT(g_messages, testing::ElementsAre("after"));
}

}  // namespace
}  // namespace qelvaro::platform
