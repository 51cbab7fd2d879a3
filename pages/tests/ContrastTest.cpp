// Every text each page draws, measured on its pixels, on a light and on a dark palette: on the
// dark one every text reaches 4.5:1 against what is behind it (3:1 for large text); on the light
// one too, except the colours the pages are given to mean pass and failure, which stay exactly as
// they are.

#include "hex/Hex.h"
#include "pages/AuthPage.h"
#include "pages/Contrast.h"
#include "pages/DataPage.h"
#include "pages/DataTable.h"
#include "pages/KeyPgmPage.h"
#include "pages/RomCmdPage.h"
#include "pages/StatusPage.h"
#include "pages/tests/AuthTestBench.h"
#include "testing/Palettes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace zv::testing {
namespace {

// Where a text is drawn, in the page's pixels, and in which font.
struct Text {
    QString what;
    QRect rect;
    QFont font;
    std::optional<QColor> meaning;  // drawn in this colour on a light palette
};

// The background is the commonest colour of the text's box; the text is its pixel farthest from
// it (glyphs are drawn without smoothing here, so their pixels have the text's own colour).
struct Measured {
    QColor background;
    QColor ink;
    double ratio = 1.0;
};

Measured Measure(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    Measured m;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            m.background = QColor::fromRgb(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor c = QColor::fromRgb(it.key());
        const double ratio = ContrastRatio(c, m.background);
        if (ratio > m.ratio) {
            m.ratio = ratio;
            m.ink = c;
        }
    }
    return m;
}

QString Plain(QString text) {
    return text.remove(QLatin1Char('&')).trimmed();
}

QRect InPage(QWidget* page, QWidget* widget, const QRect& rect) {
    return QRect(widget->mapTo(page, rect.topLeft()), rect.size());
}

// The box a text takes inside a rectangle, as the widget aligns it.
QRect TextBox(const QFont& font, const QRect& within, int flags, const QString& text) {
    return QFontMetrics(font).boundingRect(within, flags, text).intersected(within);
}

// Every text the page shows, with the meaning colours the page gives some of them. Controls that
// are switched off are left out, as the guidelines leave them out (the reserved CONTROL bits are
// no control: they are measured).
std::vector<Text> TextsOf(QWidget* page, const std::map<QString, QColor>& meanings) {
    std::vector<Text> texts;
    auto meaningOf = [&](QWidget* w) -> std::optional<QColor> {
        const auto found = meanings.find(w->objectName());
        return found != meanings.end() ? std::optional<QColor>(found->second) : std::nullopt;
    };
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page)) {
            continue;
        }
        const bool reserved = w->objectName().startsWith(QStringLiteral("lblReserved"));
        if (!w->isEnabled() && !reserved) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty()) {
                continue;
            }
            const int flags =
                static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            texts.push_back(
                {label->objectName() + " " + label->text(),
                 InPage(page, label,
                        TextBox(label->font(), label->contentsRect(), flags, label->text())),
                 label->font(), meaningOf(label)});
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            QRect area = button->rect().adjusted(4, 4, -4, -4);
            if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
                QStyleOptionButton option;
                option.initFrom(button);
                area = button->style()->subElementRect(qobject_cast<QCheckBox*>(button)
                                                           ? QStyle::SE_CheckBoxContents
                                                           : QStyle::SE_RadioButtonContents,
                                                       &option, button);
            }
            texts.push_back({button->objectName() + " " + Plain(button->text()),
                             InPage(page, button, area), button->font(), std::nullopt});
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->text().isEmpty()) {
                continue;
            }
            texts.push_back({edit->objectName() + " " + edit->text(),
                             InPage(page, edit, edit->rect().adjusted(3, 3, -3, -3)), edit->font(),
                             std::nullopt});
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                             QStyle::SC_GroupBoxLabel, box);
            texts.push_back({box->title(), InPage(page, box, title), box->font(), std::nullopt});
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            QWidget* viewport = plain->viewport();
            texts.push_back({plain->objectName(),
                             InPage(page, viewport, viewport->rect().adjusted(2, 2, -2, -2)),
                             plain->font(), std::nullopt});
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int row = 0; row < table->rowCount(); ++row) {
                for (int column = 0; column < table->columnCount(); ++column) {
                    const QTableWidgetItem* item = table->item(row, column);
                    if (item == nullptr || item->text().isEmpty()) {
                        continue;
                    }
                    const QModelIndex index = table->model()->index(row, column);
                    const QRect cell = table->visualRect(index);
                    if (table->indexAt(cell.center()) != index) {
                        continue;  // under a merged cell
                    }
                    const QVariant font = item->data(Qt::FontRole);
                    const QVariant ink = item->data(Qt::ForegroundRole);
                    texts.push_back({QStringLiteral("%1 (%2, %3) %4")
                                         .arg(table->objectName())
                                         .arg(row)
                                         .arg(column)
                                         .arg(item->text()),
                                     InPage(page, table->viewport(), cell.adjusted(3, 3, -3, -3)),
                                     font.isValid() ? qvariant_cast<QFont>(font) : table->font(),
                                     ink.isValid()
                                         ? std::optional<QColor>(qvariant_cast<QBrush>(ink).color())
                                         : std::nullopt});
                }
            }
        }
    }
    return texts;
}

const QColor kGreen{0, 192, 0};
const QColor kRed{255, 0, 0};

// Glyphs without smoothing, so that a text's pixels carry its colour exactly; and the palette.
class PageContrast : public ::testing::TestWithParam<bool> {
protected:
    PageContrast() : savedFont_(QApplication::font()), savedPalette_(QApplication::palette()) {
        QFont font = savedFont_;
        font.setStyleStrategy(QFont::NoAntialias);
        QApplication::setFont(font);
        if (GetParam()) {
            QApplication::setPalette(DarkPalette());
        }
    }
    ~PageContrast() override {
        QApplication::setPalette(savedPalette_);
        QApplication::setFont(savedFont_);
    }

    bool dark() const { return GetParam(); }

    // Shows the page, takes the focus off its controls (the focus mark is measured apart) and
    // measures every text on it.
    void ExpectReadable(QWidget* page, const std::map<QString, QColor>& meanings = {}) {
        ShowActive(page);
        page->setFocus();
        QApplication::processEvents();
        const QImage image = page->grab().toImage();
        const std::vector<Text> texts = TextsOf(page, meanings);
        ASSERT_FALSE(texts.empty());
        for (const Text& text : texts) {
            SCOPED_TRACE(text.what.toStdString());
            if (text.rect.width() < 2 || text.rect.height() < 2) {
                continue;
            }
            const Measured m = Measure(image, text.rect);
            if (text.meaning && !dark()) {
                EXPECT_EQ(m.ink, *text.meaning) << m.ink.name().toStdString();
                continue;
            }
            EXPECT_GE(m.ratio, RequiredContrast(text.font))
                << m.ink.name().toStdString() << " on " << m.background.name().toStdString();
        }
    }

    PageBench bench;

private:
    QFont savedFont_;
    QPalette savedPalette_;
};

TEST_P(PageContrast, RomCmd) {
    RomCmdPage page(bench.context);
    page.SelectSingleDevice();
    page.findChild<QPushButton*>(QStringLiteral("cmdSearchIdRom"))->click();
    page.findChild<QPushButton*>(QStringLiteral("Command11"))->click();
    ExpectReadable(&page);
}

// The tables after reads, the run mark on a byte and the page number of the page being read, a
// passed and a failed comparison.
TEST_P(PageContrast, Data) {
    DataPage page(bench.context);
    for (int a = 0; a < 128; ++a) {
        bench.chip().otp[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(a * 7);
    }
    page.findChild<QPushButton*>(QStringLiteral("cmdReadMemory"))->click();
    page.findChild<QPushButton*>(QStringLiteral("cmdReadEeprom"))->click();
    QTemporaryDir dir;
    const QString otp = dir.filePath(QStringLiteral("same.otp"));
    const QString eeprom = dir.filePath(QStringLiteral("other.eep"));
    bench.messages.fileNames.push_back(otp);
    page.SaveOtpFile();
    bench.messages.fileNames.push_back(eeprom);
    page.SaveEepromFile();
    page.findChild<DataTable*>(QStringLiteral("gEeprom"))->SetText(3, QStringLiteral("12"));
    bench.messages.fileNames.push_back(otp);
    page.findChild<QPushButton*>(QStringLiteral("Command16"))->click();
    bench.messages.fileNames.push_back(eeprom);
    page.findChild<QPushButton*>(QStringLiteral("Command19"))->click();
    ASSERT_EQ(page.findChild<QLabel*>(QStringLiteral("lblCompareStatus"))->text(),
              "Passed Comparison Test");
    ASSERT_EQ(page.findChild<QLabel*>(QStringLiteral("lblEepromCompare"))->text(),
              "Failed Comparison Test");

    auto* gEprom = page.findChild<DataTable*>(QStringLiteral("gEprom"));
    CellMark mark(*gEprom, 0x23);
    PageNumberMark reading(gEprom->PageNumberItem(1));
    ExpectReadable(&page, {{QStringLiteral("lblCompareStatus"), kGreen},
                           {QStringLiteral("lblEepromCompare"), kRed}});
}

TEST_P(PageContrast, Status) {
    StatusPage page(bench.context);
    bench.chip().status[0] = 0xBE;  // Page 0 and LOCKK0 pressed
    page.findChild<QPushButton*>(QStringLiteral("cmdReadStatus"))->click();
    ExpectReadable(&page);
}

// A passed and a failed verdict, the digests, DONE pressed, the reserved bits.
TEST_P(PageContrast, Auth) {
    AuthPage page(bench.context);
    page.SetKeyText(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    for (int n = 0; n < 20; ++n) {
        page.findChild<QLineEdit*>(QStringLiteral("txtMessage(%1)").arg(n))->setText(HexByte(n));
    }
    page.findChild<QPushButton*>(QStringLiteral("cmdWriteMessage"))->click();
    page.findChild<QPushButton*>(QStringLiteral("cmdAuth"))->click();
    ASSERT_EQ(page.findChild<QLabel*>(QStringLiteral("lblAuthStatus"))->text(),
              "Authentication Failed");  // the device holds another key
    ExpectReadable(&page, {{QStringLiteral("lblAuthStatus"), kRed}});

    KeyPgmPage keyPgm(bench.context, page);
    keyPgm.findChild<QPushButton*>(QStringLiteral("cmdGenerateKey"))->click();
    keyPgm.findChild<QPushButton*>(QStringLiteral("cmdTransferKey"))->click();
    page.findChild<QPushButton*>(QStringLiteral("cmdWriteMessage"))->click();
    page.findChild<QPushButton*>(QStringLiteral("cmdAuth"))->click();
    ASSERT_EQ(page.findChild<QLabel*>(QStringLiteral("lblAuthStatus"))->text(),
              "Authentication Successful");
    ExpectReadable(&page, {{QStringLiteral("lblAuthStatus"), kGreen}});
}

// The generated key in its white box and the halves' red results.
TEST_P(PageContrast, KeyPgm) {
    AuthPage auth(bench.context);
    KeyPgmPage page(bench.context, auth);
    page.findChild<QPushButton*>(QStringLiteral("cmdGenerateKey"))->click();
    ASSERT_EQ(page.findChild<QLabel*>(QStringLiteral("lblKey"))->text().size(), 32);
    ExpectReadable(&page, {{QStringLiteral("lblKeyStatus(0)"), kRed},
                           {QStringLiteral("lblKeyStatus(1)"), kRed}});
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, PageContrast, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Dark" : "Light";
                         });

TEST(ReadableOn, KeepsTheHueAndReachesTheRatioWithTheLeastChange) {
    const QColor darkGrey(53, 53, 53);
    const QColor red = ReadableOn(QColor(255, 0, 0), darkGrey, 4.5);
    EXPECT_GE(ContrastRatio(red, darkGrey), 4.5);
    EXPECT_EQ(red.red(), 255);
    EXPECT_EQ(red.green(), red.blue());  // still a red
    EXPECT_LT(red.green(), 160);
    // Already readable: unchanged. On a light background it darkens.
    EXPECT_EQ(ReadableOn(QColor(0, 192, 0), darkGrey, 4.5), QColor(0, 192, 0));
    const QColor onShade = ReadableOn(QColor(238, 238, 236), QColor(208, 208, 208), 4.5);
    EXPECT_GE(ContrastRatio(onShade, QColor(208, 208, 208)), 4.5);
    EXPECT_LT(onShade.lightness(), 120);
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
}

}  // namespace
}  // namespace zv::testing
