// Whole-file reads and writes for tests that set up or inspect files byte for byte.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace sporalyx::testing_support
{

// The whole content of Path, or Unreadable when the file cannot be opened (a test that must tell a
// missing file from an empty one passes a marker such as "<unreadable>").
inline QByteArray ReadFileBytes(const QString &Path, const QByteArray &Unreadable = QByteArray())
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : Unreadable;
}

// Writes Bytes over Path, making its folder when missing; false when any step fails. Callers check the
// result (ASSERT_TRUE) unless a failure is part of what they test.
inline bool WriteFileBytes(const QString &Path, const QByteArray &Bytes)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Bytes) == Bytes.size();
}

} // namespace sporalyx::testing_support
