#pragma once

#include <QAbstractButton>
#include <QDate>
#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;

namespace zv {

class Messages;

inline const QString kProductName = QStringLiteral("zv3840");
inline const QString kDescription = QStringLiteral("zv3840 Evaluation Software");
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionRevision = 2;

// "Version 1.1.2".
QString RevisionText();
// The date separator of a short date format such as "dd.MM.yyyy"; "/" when it has none.
QString DateSeparator(const QString& shortDateFormat);
// "Last Updated " + MM sep DD sep YYYY.
QString UpdateDateText(const QDate& date, const QString& separator);

// The program icon at that size (ProgramIconSet).
QPixmap ProgramIcon(int size);

// A borderless picture that acts as a button.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    PictureButton(const QPixmap& picture, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

// frmAbout: the splash screen at start-up and the modal "&About" box.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    // programFile: the file whose modification date is the build date.
    explicit AboutBox(Messages& messages, const QString& programFile = {},
                      QWidget* parent = nullptr);

    // Fills the texts and the build date; runs each time the box is shown.
    void Reload();

    QAbstractButton* okPicture() { return aboutOk_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ClickPicture();

    Messages& messages_;
    QString programFile_;
    QLabel* description_;
    QLabel* revision_;
    QLabel* badPath_;
    QLabel* updateDate_;
    QLabel* legal_;
    QLabel* comments_;
    PictureButton* aboutOk_;
};

}  // namespace zv
