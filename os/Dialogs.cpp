#include "Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace vx {

namespace {

Q_LOGGING_CATEGORY(lcDialogs, "vantorix.dialogs", QtWarningMsg)

constexpr int kFieldCharacters = 40;
constexpr int kStatusLinesReserved = 3;

} // namespace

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
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

std::optional<QString> QtDialogs::password(const QString &prompt, const QString &title)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("passwordBox"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextEchoMode(QLineEdit::Password);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString QtDialogs::inputWithHistory(const QString &prompt, const QString &title, const QString &fallback,
                                    QPoint topLeft, const QStringList &history, InputStatus *status)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("inputBox"));
    dialog.setWindowTitle(title);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto *label = new QLabel(prompt, &dialog);
    auto *field = new QComboBox(&dialog);
    field->setObjectName(QStringLiteral("inputField"));
    field->setEditable(true);
    // What is typed is what is answered: no inline completion, no list growing from typing.
    field->setCompleter(nullptr);
    field->setInsertPolicy(QComboBox::NoInsert);
    field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    field->setMinimumContentsLength(kFieldCharacters);
    field->addItems(history);
    field->setCurrentIndex(-1);
    field->setEditText(fallback);
    label->setBuddy(field);

    auto *statusLine = new QLabel(&dialog);
    statusLine->setObjectName(QStringLiteral("inputStatus"));
    statusLine->setTextFormat(Qt::PlainText); // server texts must never be read as markup
    statusLine->setWordWrap(true);
    statusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    statusLine->setMinimumHeight(statusLine->fontMetrics().lineSpacing() * kStatusLinesReserved);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (status && !status->alternative().isEmpty()) {
        QPushButton *other = buttons->addButton(status->alternative(), QDialogButtonBox::ActionRole);
        other->setObjectName(QStringLiteral("inputAlternative"));
        QObject::connect(other, &QPushButton::clicked, &dialog, [&dialog, status] {
            status->chooseAlternative();
            dialog.reject();
        });
    }

    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(statusLine);
    layout->addWidget(buttons);

    if (status) {
        QObject::connect(status, &InputStatus::statusChanged, statusLine,
                         [&dialog, layout = static_cast<QLayout *>(nullptr), statusLine,
                          title](const QString &text) mutable {
                             statusLine->setText(text);
                             // The box grows to show every line; it does not shrink under the user.
                             if (!layout)
                                 layout = dialog.layout();
                             if (layout) {
                                 layout->activate();
                                 const int needed = layout->totalHeightForWidth(dialog.width());
                                 if (needed > dialog.height())
                                     dialog.resize(dialog.width(), needed);
                             }
                             if (!text.isEmpty())
                                 qCInfo(lcDialogs).noquote()
                                     << title + QStringLiteral(": ") +
                                            QString(text)
                                                .replace(QLatin1Char('\n'), QStringLiteral(" / "))
                                                .replace(QChar::Nbsp, QLatin1Char(' '));
                         });
        QObject::connect(field, &QComboBox::editTextChanged, status, &InputStatus::textChanged);
        status->textChanged(field->currentText());
    }

    dialog.move(topLeft);
    field->setFocus();
    field->lineEdit()->selectAll(); // typing replaces the default text, as in the plain question
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return field->currentText();
}

std::optional<QString> QtDialogs::chooseFile(const QString &title, const QString &folder)
{
    // Owned by the window the user clicked in, so that a native chooser stays above it too.
    QFileDialog dialog(QApplication::activeWindow(), title, folder);
    dialog.setObjectName(QStringLiteral("fileChooser"));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

bool QtDialogs::messageWithChoice(const QString &prompt, const QString &title, const QString &choice)
{
    QMessageBox box(QMessageBox::NoIcon, title, prompt, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QPushButton *alternative = box.addButton(choice, QMessageBox::ActionRole);
    alternative->setObjectName(QStringLiteral("choice"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == alternative;
}

QStringList QtDialogs::chooseFiles(const QString &title, const QString &folder, const QString &filter)
{
    QFileDialog dialog(QApplication::activeWindow(), title, folder, filter);
    dialog.setObjectName(QStringLiteral("filesChooser"));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

namespace {

class QtProgressBox final : public ProgressBox {
public:
    QtProgressBox(const QString &label, const QString &title, int delayMs)
        : m_dialog(label, QStringLiteral("Cancel"), 0, kSteps)
    {
        m_dialog.setObjectName(QStringLiteral("progressBox"));
        m_dialog.setWindowTitle(title);
        m_dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_dialog.setMinimumDuration(delayMs);
        m_dialog.setValue(0); // starts the delay after which it shows itself
    }

    void setProgress(qint64 done, qint64 total) override
    {
        if (total <= 0) {
            m_dialog.setMaximum(0);
            return;
        }
        m_dialog.setMaximum(kSteps);
        m_dialog.setValue(int(std::clamp<qint64>(done * kSteps / total, 0, kSteps - 1)));
    }
    void setLabel(const QString &text) override { m_dialog.setLabelText(text); }
    bool cancelled() const override { return m_dialog.wasCanceled(); }

private:
    static constexpr int kSteps = 1000;
    QProgressDialog m_dialog;
};

} // namespace

std::unique_ptr<ProgressBox> QtDialogs::progress(const QString &label, const QString &title, int delayMs)
{
    return std::make_unique<QtProgressBox>(label, title, delayMs);
}

void QtDialogs::printError(const QString &text)
{
    std::fprintf(stderr, "vantorix: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace vx
