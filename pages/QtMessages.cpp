/*
 * Implements Messages with Qt message boxes and one shared file dialog helper. Each box is
 * parented to parent_, and Qt's button result is mapped onto Answer. All three file choosers go
 * through RunDialog, which turns a pipe-separated type list into Qt name filters and returns the
 * chosen file together with the index of the chosen filter.
 */
#include "pages/QtMessages.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace zv {

void QtMessages::Inform(const QString& text) {
    QMessageBox::information(parent_, kAppTitle, text, QMessageBox::Ok);
}

void QtMessages::Warn(const QString& title, const QString& text) {
    QMessageBox::warning(parent_, title, text, QMessageBox::Ok);
}

Messages::Answer QtMessages::AskYesNo(const QString& text) {
    const auto b = QMessageBox::question(parent_, kAppTitle, text,
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Any result but Yes counts as No.
    return b == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

Messages::Answer QtMessages::AskYesNoCancel(const QString& title, const QString& text) {
    const auto b = QMessageBox::warning(parent_, title, text,
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                        QMessageBox::Yes);
    if (b == QMessageBox::Yes) {
        return Answer::Yes;
    }
    // Any result other than Yes or No becomes Cancel.
    return b == QMessageBox::No ? Answer::No : Answer::Cancel;
}

QString QtNameFilters(const QString& typeList) {
    const QStringList parts = typeList.split(QLatin1Char('|'));
    QStringList filters;
    // The list alternates description and pattern, so only the even-indexed parts are kept and a
    // trailing unpaired part is dropped: "Data Files (*.otp)|*.otp|All Files (*.*)|*.*" gives
    // "Data Files (*.otp);;All Files (*.*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        filters << parts[i];
    }
    return filters.join(QStringLiteral(";;"));
}

namespace {
Messages::SaveChoice RunDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title,
                               const QString& typeList, const QString& initialName) {
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // The command asks before replacing a file itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Qt's own dialog, in the tool's accessibility tree: a desktop's native one (GTK's) would sit
    // in another toolkit's tree, which is switched off here (main).
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(QtNameFilters(typeList));
    // A name starting with * is a pattern rather than a file name, so no file is preselected.
    if (!initialName.startsWith(QLatin1Char('*'))) {
        dialog.selectFile(initialName);
    }
    // Cancel, or acceptance without a file, returns a default-constructed SaveChoice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    // The filters are rebuilt exactly as they were for setNameFilter, so the index is the position
    // of the chosen pair in the type list; indexOf gives -1 when nothing matches.
    const QStringList filters = QtNameFilters(typeList).split(QStringLiteral(";;"));
    return {dialog.selectedFiles().first(),
            static_cast<int>(filters.indexOf(dialog.selectedNameFilter()))};
}
}  // namespace

QString QtMessages::OpenFileName(const QString& title, const QString& typeList,
                                 const QString& initialName) {
    return RunDialog(parent_, QFileDialog::AcceptOpen, title, typeList, initialName).name;
}

QString QtMessages::SaveFileName(const QString& title, const QString& typeList,
                                 const QString& initialName) {
    return RunDialog(parent_, QFileDialog::AcceptSave, title, typeList, initialName).name;
}

Messages::SaveChoice QtMessages::SaveFileAndType(const QString& title, const QString& typeList,
                                                 const QString& initialName) {
    return RunDialog(parent_, QFileDialog::AcceptSave, title, typeList, initialName);
}

void QtMessages::Beep() {
    QApplication::beep();
}

}  // namespace zv
