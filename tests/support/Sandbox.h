#pragma once

#include "Printers.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace vx::test {

/// A private home for a test: HOME, the XDG folders, WINEPREFIX and a runtime folder, all
/// under one temporary folder that is removed afterwards.
class Sandbox {
public:
    Sandbox();

    QString root() const { return m_dir.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString configHome() const { return root() + QStringLiteral("/config"); }
    QString dataHome() const { return root() + QStringLiteral("/data"); }
    QString runtimeDir() const { return root() + QStringLiteral("/runtime"); }
    QString winePrefix() const { return root() + QStringLiteral("/wine"); }

    /// The environment of a program started inside the sandbox.
    QProcessEnvironment environment() const;
    /// Makes this process live inside the sandbox.
    void enter() const;

private:
    QTemporaryDir m_dir;
};

/// Writes a file, making its folders; the bytes exactly as given.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

} // namespace vx::test
