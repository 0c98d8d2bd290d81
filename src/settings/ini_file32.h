// Reader and writer of INI-style text files (settings, specimen and lens files): the whole file is
// kept as lines in memory, reads are answered from them, and every change is written back at once
// unless a batch of changes is bracketed by BeginUpdate and EndUpdate.
#pragma once

#include "settings/indexed_string_list.h"
#include "settings/text_encoding.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace sporalyx
{

// A file that cannot be opened, created or read: "Cannot open file "<name>". <reason>" or
// "Cannot create file "<name>". <reason>". what() holds the message as UTF-8.
class EFileError : public std::runtime_error
{
public:
    explicit EFileError(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// A broken precondition of the caller (a null destination list).
class EAssertionFailed : public std::logic_error
{
public:
    explicit EAssertionFailed(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

class TIniFile32
{
public:
    // Loads an existing file; otherwise creates the missing folders and an empty file. Raises
    // EFileError when an existing file cannot be read or a new one cannot be created.
    explicit TIniFile32(const QString &FileName);
    // Does not write the file.
    ~TIniFile32();
    TIniFile32(const TIniFile32 &) = delete;
    TIniFile32 &operator=(const TIniFile32 &) = delete;

    const QString &FileName() const { return FFileName; }
    bool UseMetaTags() const { return FUseMetaTags; }
    // The line list itself; changes through it reach the disk with the next save.
    TIndexedStringList &Lines() { return *FFileBuffer; }
    const TIndexedStringList &Lines() const { return *FFileBuffer; }
    void SetLines(const QStringList &Value);
    // How the file was read and will be written (a new file: UTF-8 without a mark).
    TTextEncoding Encoding() const { return FEncoding; }

    void LoadFromFile();
    void SaveToFile();

    QString ReadString(const QString &Section, const QString &Ident, const QString &Default);
    std::int32_t ReadInteger(const QString &Section, const QString &Ident, std::int32_t Default);
    bool ReadBool(const QString &Section, const QString &Ident, bool Default);
    double ReadFloat(const QString &Section, const QString &Name, double Default);

    void WriteString(const QString &Section, const QString &Ident, const QString &Value);
    void WriteInteger(const QString &Section, const QString &Ident, std::int32_t Value);
    void WriteBool(const QString &Section, const QString &Ident, bool Value);
    void WriteFloat(const QString &Section, const QString &Name, double Value);

    void DeleteKey(const QString &Section, const QString &Ident);
    void EraseSection(const QString &Section);

    // The destination is cleared first; a null destination raises EAssertionFailed
    // ("Param Strings must be assigned").
    void ReadSection(const QString &Section, TIndexedStringList *Strings);
    void ReadSection(const QString &Section, QStringList *Strings);
    void ReadSectionValues(const QString &Section, TIndexedStringList *Strings);
    void ReadSectionValues(const QString &Section, QStringList *Strings);
    void ReadSectionLines(const QString &Section, TIndexedStringList *Strings);
    void ReadSectionLines(const QString &Section, QStringList *Strings);
    void ReadSections(TIndexedStringList *Strings);
    void ReadSections(QStringList *Strings);
    // Replaces the section by these lines (empty ones left out) at the end of the file.
    void WriteSectionLines(const QString &Section, const QStringList &Values);

    void BeginUpdate();
    void EndUpdate();
    // Shrinks runs of blank lines; keeps a blank line only before a header and at the end.
    void CleanUp();

    // HTML meta tags ("INISECTION" / "INIVALUE"): import returns whether any value was taken.
    bool LoadFromMetaTags(const QStringList &SL);
    void SaveToMetaTags(QStringList &SL) const;
    void SaveToJavascript(QStringList &SL) const;

private:
    int FindSection(const QString &Section);
    // Position of the first line of the section whose key is Ident, or -1.
    int FindKey(const QString &Section, const QString &Ident);
    template <typename TList> void ReadSectionInto(const QString &Section, TList *Strings, int Kind);
    template <typename TList> void ReadSectionsInto(TList *Strings);
    void WriteAll();

    bool FBeginUpdate = false;
    QString FFileName;
    std::unique_ptr<TIndexedStringList> FFileBuffer;
    bool FUseMetaTags = false;
    TTextEncoding FEncoding = TTextEncoding::Utf8;
};

} // namespace sporalyx
