/*
 * Shows modal Qt message and input boxes and prints errors to standard error. Each box lives on
 * the stack for one call, and exec runs its own event loop, so the caller waits there until the
 * user closes it.
 */
#include "Dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

#include <cstdio>

namespace vx {

void QtDialogs::message(const QString &prompt, const QString &title)
{
    QMessageBox box(QMessageBox::NoIcon, title, prompt, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("messageBox"));
    // The main window stays above ordinary windows; its messages must not hide behind it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

QString QtDialogs::input(const QString &prompt, const QString &title, const QString &fallback, QPoint topLeft)
{
    QInputDialog dialog;
    dialog.setObjectName(QStringLiteral("inputBox"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(fallback);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog.move(topLeft);
    // Cancel and an accepted blank answer both come back as empty text.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

void QtDialogs::printError(const QString &text)
{
    std::fprintf(stderr, "vantorix: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace vx
