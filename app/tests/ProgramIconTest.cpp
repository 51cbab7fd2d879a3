// The windows' icon is the picture the menus show: the PNGs rendered from packaging/zv3840.svg
// that are installed into the hicolor theme.
#include "app/AboutBox.h"
#include "app/ProgramIcon.h"
#include "testing/RecordingMessages.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace zv {
namespace {

// Loads the installed PNG of one size and converts it to premultiplied ARGB, so that a comparison
// with a rendered pixmap cannot fail on pixel format alone; a missing file gives a null image.
QImage Installed(int size) {
    return QImage(QStringLiteral(ZV_ICON_DIR "/hicolor/%1x%1/apps/zv3840.png").arg(size))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(ProgramIcon, EverySizeIsTheInstalledPicture) {
    const QIcon icon = ProgramIconSet();
    // The set holds exactly eight sizes, and each listed size must render pixel for pixel as its
    // installed PNG.
    EXPECT_EQ(icon.availableSizes().size(), 8);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QImage installed = Installed(size);
        ASSERT_FALSE(installed.isNull());
        EXPECT_EQ(icon.pixmap(QSize(size, size))
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  installed);
    }
}

TEST(ProgramIcon, TheAboutBoxShowsIt) {
    testing::RecordingMessages messages;
    AboutBox box(messages);
    // The About box's picture is found by its object name and must equal the 48-pixel installed
    // PNG.
    const QLabel* image = box.findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              Installed(48));
}

}  // namespace
}  // namespace zv
