// Shared pieces of the fuzz targets: a scratch folder for readers that take a file name, and a check
// that stops the run (libFuzzer then keeps the input) when a reader breaks a promise of its interface.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace sporalyx::fuzz
{

inline void Require(bool Condition, const char *What)
{
    if (!Condition) {
        std::fprintf(stderr, "Broken promise: %s\n", What);
        std::abort();
    }
}

inline QByteArray Bytes(const std::uint8_t *Data, std::size_t Size)
{
    return QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size));
}

// One folder per process, removed at exit.
inline QString ScratchDir()
{
    static QTemporaryDir dir;
    Require(dir.isValid(), "the scratch folder can be made");
    return dir.path();
}

// The input as the file Name in the scratch folder, replacing the previous input of that name.
inline QString ScratchFile(const QString &Name, const std::uint8_t *Data, std::size_t Size)
{
    const QString path = ScratchDir() + QLatin1Char('/') + Name;
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the scratch file can be written");
    Require(file.write(reinterpret_cast<const char *>(Data), qint64(Size)) == qint64(Size),
        "the scratch file takes the whole input");
    return path;
}

} // namespace sporalyx::fuzz
