/*
 * Saves and loads specimens: a sectioned text file with a JPEG of the same base name beside it.
 * SaveCamFile writes values and table rows over the text already on disk and hands text and
 * picture over for one joint replacement. ReadSpecimen goes the other way: it fails when the text
 * cannot be used, but turns damaged cells and picture trouble into warnings. Rows leave through
 * MeasurementLines with a decimal point and come back through SplitMeasurementLine in the locale's
 * form. OpenJpegAsSpecimen writes a fresh specimen for a picture and reads it back through
 * ReadSpecimen, and the two Fill functions put loaded rows into a table.
 */
#include "measure/specimen_file.h"

#include "imaging/picture_files.h"
#include "measure/cam_file_text.h"
#include "measure/lens_file.h"
#include "measure/measure_table.h"
#include "settings/float_text.h"
#include "settings/safe_write.h"
#include "settings/shell_helpers.h"

#include <QBuffer>
#include <QFileInfo>

#include <array>
#include <cmath>

namespace sporalyx
{

namespace
{

using T = TMeasureTable;

// Values of this size are no measurements; the table's number patterns cannot show them either.
constexpr double MaxCellValue = 1E15;
// Cells named one by one in the warnings; the rest are counted.
constexpr int MaxNamedBadCells = 5;

// Plain 0 to 9, unlike QChar::isDigit, which also accepts digits of other scripts. The empty text
// is refused, so a lone "-" fails in IsWholeNumber as well.
bool IsDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool IsWholeNumber(const QString &s)
{
    return IsDigits(s.startsWith(QLatin1Char('-')) ? s.mid(1) : s);
}

// A number cell as the current locale shows it: the same digits with the locale's separator.
QString InLocaleForm(const QString &Text, QChar Separator)
{
    // Point and comma are both replaced, whichever the text uses, so the callers first check that
    // the cell reads as a number; free text would lose its punctuation here.
    QString t = TrimBlanks(Text);
    for (QChar &c : t)
        if (c == QLatin1Char('.') || c == QLatin1Char(','))
            c = Separator;
    return t;
}

// A comparison with NaN is false, so NaN is refused together with infinities and anything from
// 1E15 up. Value may already be changed when the result is false.
bool CellNumber(const QString &Text, double &Value)
{
    return CamTextToFloat(Text, Value) && std::fabs(Value) < MaxCellValue;
}

// Splits at commas; an item that begins with a double quote runs to its closing quote (inner quotes
// doubled). An item whose quotes do not close properly is taken as it stands.
QStringList SplitQuoted(const QString &Line)
{
    QStringList items;
    const qsizetype n = Line.size();
    qsizetype i = 0;
    while (true) {
        // start skips blanks just to look for an opening quote; i stays at the item's beginning,
        // because the unquoted reading below starts again from there.
        qsizetype start = i;
        while (start < n && Line[start].unicode() <= 32 && Line[start] != QLatin1Char(','))
            ++start;
        bool done = false;
        if (start < n && Line[start] == QLatin1Char('"')) {
            QString item;
            qsizetype j = start + 1;
            bool closed = false;
            while (j < n) {
                if (Line[j] == QLatin1Char('"')) {
                    // A doubled quote stands for one quote inside the item and does not end it,
                    // the reverse of what FreeCellText writes.
                    if (j + 1 < n && Line[j + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                item += Line[j++];
            }
            qsizetype k = j;
            while (k < n && Line[k].unicode() <= 32)
                ++k;
            // The quoted reading holds if nothing but blanks follows up to a comma or the end.
            // Otherwise the item is read again from i without regard to quotes: "a"b,c gives the
            // items "a"b and c, the quotes kept.
            if (closed && (k == n || Line[k] == QLatin1Char(','))) {
                items.append(item);
                if (k == n)
                    break;
                // After a comma at the very end i equals n, and the next round appends one empty
                // item, just as an unquoted item does.
                i = k + 1;
                done = true;
            }
        }
        if (done)
            continue;
        const qsizetype comma = Line.indexOf(QLatin1Char(','), i);
        items.append(TrimBlanks(Line.mid(i, comma < 0 ? -1 : comma - i)));
        if (comma < 0)
            break;
        i = comma + 1;
    }
    return items;
}

// An older line "L=12.5/W=5.0/D=3.0": items separated by "/", prefixes removed in any case.
bool IsOlderForm(const QString &Line)
{
    // One prefix at the start is enough. Without it a line needs a "/" and no comma: "12.5/5.0" is
    // older, while a line from MeasurementLines has commas between its cells, so a "/" in its free
    // text does not mislead.
    const QString t = TrimBlanks(Line);
    for (const char *prefix : { "L=", "W=", "D=" })
        if (t.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return !t.contains(QLatin1Char(',')) && t.contains(QLatin1Char('/'));
}

// Items of the older form are split at "/"; a decimal comma inside them stays ("L=12,5/W=5,0"). A line
// with the prefixes but without any "/" ("L=12.5,W=5.0") is split at its commas.
QStringList SplitOlderForm(const QString &Line)
{
    QStringList items;
    const QChar separator = Line.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char(',');
    for (QString item : Line.split(separator)) {
        for (const char *prefix : { "L=", "W=", "D=" })
            item.remove(QLatin1String(prefix), Qt::CaseInsensitive);
        items.append(TrimBlanks(item));
    }
    return items;
}

// A line an older program wrote under a decimal comma splits into more than 8 items ("12,5,5,0,--,2,50,,,,").
// The number cells are put together again: every way of joining a whole number with the digits after it
// in L, W, D and Q is tried, and one whose Q is L / W wins (one that leaves 4 items for E to H before
// others). When no joining gives such a Q the items are not joined: the commas were the file's own.
QStringList RejoinDecimalCommas(const QStringList &Items)
{
    const int n = int(Items.size());
    struct TChoice {
        std::array<QString, 4> Cells;
        int Used = 0;
        // -1 means no fitting Q, 0 a fitting Q, and 1 a fitting Q with exactly four items left for
        // E to H.
        int Score = -1;
    };
    TChoice best;
    // How many items L, W, D and Q take in turn: 1 as it stands, 2 for a whole number and its
    // decimals.
    std::array<int, 4> widths {};
    const auto evaluate = [&]() {
        TChoice c;
        int at = 0;
        for (int k = 0; k < 4; ++k) {
            if (at + widths[k] > n)
                return;
            if (widths[k] == 2) {
                // Only the first half may carry a minus sign. The placeholder "--" fails the test,
                // so it is never joined with a neighbour.
                if (!IsWholeNumber(Items[at]) || !IsDigits(Items[at + 1]))
                    return;
                c.Cells[k] = Items[at] + QLatin1Char(',') + Items[at + 1];
            } else {
                c.Cells[k] = Items[at];
            }
            at += widths[k];
        }
        c.Used = at;
        double l = 0, w = 0, q = 0;
        const bool haveL = CellNumber(c.Cells[0], l) && l != 0;
        const bool haveW = CellNumber(c.Cells[1], w) && w != 0;
        // A Q rounded to two decimals lies up to 0.005 from L / W, so the limit is a little above
        // that. For L 10 and W 3, a Q of 3.33 is off by 0.0033 and fits. L and W must not be 0, as
        // W is the divisor and a zero is no measured length.
        if (!haveL || !haveW || !CellNumber(c.Cells[3], q) || std::fabs(q - l / w) > 0.0051)
            return;
        c.Score = n - at == 4 ? 1 : 0;
        // Strictly greater, so the first of equally good choices stays. The loops below start at
        // 2, which puts joined cells before separate ones.
        if (c.Score > best.Score)
            best = c;
    };
    // A line whose own Q fits needs no joining.
    widths = { 1, 1, 1, 1 };
    evaluate();
    // This spares a line with decimal points whose free text holds an extra comma: in
    // "12.5,5.0,--,2.50,a,b,c,d,e" the fourth item already is 12.5 / 5.0.
    if (best.Score >= 0)
        return Items;
    for (int a = 2; a >= 1; --a)
        for (int b = 2; b >= 1; --b)
            for (int d = 2; d >= 1; --d)
                for (int e = 2; e >= 1; --e) {
                    widths = { a, b, d, e };
                    evaluate();
                }
    if (best.Score < 0)
        return Items;
    // For "12,5,5,0,--,2,50,,,," the widths 2, 2, 1, 2 win: the cells are "12,5", "5,0", "--" and
    // "2,50", Used is 7, and the four empty items left become E to H.
    QStringList cells(best.Cells.begin(), best.Cells.end());
    cells += Items.mid(best.Used);
    return cells;
}

// Notes without a line break are stored unchanged, backslashes included. Escaped has to be saved
// with the text, because the reader cannot tell the two forms apart by looking at it.
QString EncodeNotes(const QString &Notes, bool &Escaped)
{
    Escaped = Notes.contains(QLatin1Char('\n')) || Notes.contains(QLatin1Char('\r'));
    if (!Escaped)
        return Notes;
    QString text = Notes;
    // The pair goes first; otherwise its two characters would turn into two line breaks. All
    // breaks come back from DecodeNotes as a plain "\n".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Backslashes are doubled before the breaks are coded. In the other order the backslash of
    // each new "\n" would be doubled too and the break would be lost on reading.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

// One pass from left to right, consuming pairs: a doubled backslash followed by n gives a
// backslash and an n, not a line break, which two separate replacements could confuse. A backslash
// before another character, or at the end, stays as it is.
QString DecodeNotes(const QString &Text)
{
    QString notes;
    notes.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] == QLatin1Char('\\') && i + 1 < Text.size()) {
            if (Text[i + 1] == QLatin1Char('n')) {
                notes += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (Text[i + 1] == QLatin1Char('\\')) {
                notes += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        notes += Text[i];
    }
    return notes;
}

// A measurement has one line in the file, so line breaks become blanks. Quotes are needed for
// commas, for quotes, and for blanks at either end, which SplitQuoted would trim: the cell 5,
// "big" is written as "5, ""big""".
QString FreeCellText(QString Cell)
{
    Cell.replace(QLatin1String("\r\n"), QLatin1String(" "));
    Cell.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool quote = Cell.contains(QLatin1Char(',')) || Cell.contains(QLatin1Char('"'))
        || (!Cell.isEmpty() && (Cell.front().unicode() <= 32 || Cell.back().unicode() <= 32));
    if (!quote)
        return Cell;
    Cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + Cell + QLatin1Char('"');
}

// A null picture stays null through the conversion and gives false, so callers need no separate
// test for it.
bool EncodePicture(const QImage &Picture, QByteArray &Bytes)
{
    QImage image = Picture;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    QBuffer buffer(&Bytes);
    buffer.open(QIODevice::WriteOnly);
    return !image.isNull() && EncodeJpeg(image, 90, buffer);
}

} // namespace

// The folder is cut from the given text and not rebuilt, so a relative path stays relative. The
// last extension alone is exchanged: "a.b.cam" gives "a.b.jpg", and a name without a dot just gets
// ".jpg".
QString SpecimenPicturePath(const QString &CamFile)
{
    const QFileInfo info(CamFile);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString folder = CamFile.left(CamFile.size() - name.size());
    return folder + (dot < 0 ? name : name.left(dot)) + QStringLiteral(".jpg");
}

QString SpecimenTitle(const QString &CamFile, const QString &Title)
{
    const QString name = QFileInfo(CamFile).fileName();
    return Title.isEmpty() ? name : name + QStringLiteral(" [") + Title + QLatin1Char(']');
}

bool IsJpegPath(const QString &Path)
{
    return QFileInfo(Path).fileName().toLower().endsWith(QLatin1String(".jpg"));
}

QStringList MeasurementLines(const TMeasureTable &Table)
{
    QStringList lines;
    const QChar separator = DecimalSeparator();
    for (int row = 1; row <= T::LastRow; ++row) {
        // A row lacking L or W is left out and later rows move up: if rows 1 and 3 are filled, the
        // result has two lines, and row 3 is loaded back as row 2.
        if (T::IsBlankValue(Table.Cell(T::colL, row)) || T::IsBlankValue(Table.Cell(T::colW, row)))
            continue;
        QStringList cells;
        for (int col = T::colL; col <= T::colQ; ++col) {
            QString cell = TrimBlanks(Table.Cell(col, row));
            double v = 0;
            // Under a decimal comma "12,5" becomes "12.5"; left alone, its comma would split the
            // cell in two on reading. A cell that is no number goes out unchanged.
            if (TextToFloat(cell, v, separator))
                cell = InLocaleForm(cell, QLatin1Char('.'));
            if (col == T::colD && cell.isEmpty())
                cell = QStringLiteral("--");
            cells.append(cell);
        }
        for (int col = T::colE; col <= T::colH; ++col)
            cells.append(FreeCellText(Table.Cell(col, row)));
        lines.append(cells.join(QLatin1Char(',')));
    }
    return lines;
}

// The result has exactly ColCount items, with L to Q in the locale's form or blank. Bad may be
// null; otherwise it receives the original text of the cells that were refused.
QStringList SplitMeasurementLine(const QString &Value, QStringList *Bad)
{
    QStringList items = IsOlderForm(Value) ? SplitOlderForm(Value) : SplitQuoted(Value);
    if (items.size() > T::ColCount)
        items = RejoinDecimalCommas(items);
    // Empty items beyond H hold nothing ("a,b,,," ends in two of them); other items beyond H are kept
    // in H rather than dropped.
    while (items.size() > T::ColCount && items.back().isEmpty())
        items.removeLast();
    // Nine filled items "...,a,b,c,d,e" end with "d,e" in H, so an unquoted comma in the last cell
    // costs no text.
    if (items.size() > T::ColCount) {
        const QStringList rest = items.mid(T::ColCount - 1);
        items = items.mid(0, T::ColCount - 1);
        items.append(rest.join(QLatin1Char(',')));
    }
    while (items.size() < T::ColCount)
        items.append(QString());
    const QChar separator = DecimalSeparator();
    // Cells are reached by column number, so the padding above must come first; a short line would
    // otherwise be read past its end.
    for (int col = T::colL; col <= T::colQ; ++col) {
        QString &cell = items[col];
        // The empty mark differs: "--" for L, W and D, no text for Q.
        const QString blank = col == T::colQ ? QString() : QStringLiteral("--");
        double v = 0;
        if (cell.isEmpty() || cell == QLatin1String("--")) {
            cell = blank;
        } else if (CellNumber(cell, v)) {
            cell = InLocaleForm(cell, separator);
            // A length, width or depth of 0 was not measured.
            if (col != T::colQ && v == 0)
                cell = blank;
        } else {
            if (Bad)
                Bad->append(cell);
            cell = blank;
        }
    }
    return items;
}

// Returns an empty text on success and otherwise the message to show. Table is changed along the
// way: its refresh and the move to the next free row happen before the write and are not undone if
// that fails.
QString SaveCamFile(
    const QString &Path, const TSpecimenValues &Values, TMeasureTable &Table, const QImage &Picture)
{
    // Everything is read and encoded before the first file is touched.
    TCamText text;
    const QFileInfo info(Path);
    // exists() is false for a link whose target is gone. Asking isSymLink() as well sends such a
    // path to ReadCamText instead of treating it as a new file.
    if (info.exists() || info.isSymLink()) {
        QString error;
        if (!ReadCamText(Path, text, error))
            return error;
    }
    const QString picturePath = SpecimenPicturePath(Path);
    const QFileInfo pictureInfo(picturePath);
    // Tested even when there is no picture to save, so a folder with the picture's name stops the
    // save before anything is written.
    if (pictureInfo.exists() && !pictureInfo.isFile())
        return QStringLiteral("Cannot write file \"%1\". Not a regular file").arg(picturePath);
    // Without a picture (a specimen whose picture could not be opened, a table typed by hand) only the
    // text file is written, and a picture file already beside it is left as it is.
    const bool withPicture = !Picture.isNull();
    QByteArray jpeg;
    if (withPicture && !EncodePicture(Picture, jpeg))
        return CannotWriteMessage(picturePath, QStringLiteral("The picture could not be encoded."));

    // Must precede MeasurementLines, which reads the cells as they stand. In a full table there is
    // no free row and the current measurement stays where it is.
    Table.Refresh();
    const int next = Table.NextFreeRow();
    if (next != T::NoFreeRow)
        Table.SetMeasurement(next);

    auto ini = CamIniOf(text.Lines);
    ini->BeginUpdate();
    ini->WriteInteger(SetupSection, ImageHeightKey, Values.ImageHeight);
    ini->WriteInteger(SetupSection, ImageWidthKey, Values.ImageWidth);
    WriteCamFloat(*ini, SetupSection, CircleScaleFactorKey, Values.CircleScaleFactor);
    WriteCamFloat(*ini, SetupSection, MagnificationKey, Values.Magnification);
    ini->WriteString(
        SetupSection, LensFileKey, IsNoLensText(Values.LensText) ? QString() : TrimBlanks(Values.LensText));
    bool escaped = false;
    // The flag is removed when it is not needed, since one left by an earlier save would make
    // ReadSpecimen decode plain notes: the "\n" in "C:\new" would turn into a line break.
    ini->WriteString(PictureSection, NotesKey, EncodeNotes(Values.Notes, escaped));
    if (escaped)
        ini->WriteString(PictureSection, NotesEscapedKey, QStringLiteral("1"));
    else
        ini->DeleteKey(PictureSection, NotesEscapedKey);
    // Erasing comes first so that no rows of an earlier, longer table remain. The new rows are
    // added as raw lines, so no other section should be written between here and the end of the
    // loop.
    ini->EraseSection(MeasurementsSection);
    ini->WriteString(MeasurementsSection, QString(), QString());
    const QStringList lines = MeasurementLines(Table);
    for (int i = 0; i < lines.size(); ++i)
        ini->Lines().Add(QString::number(i) + QLatin1Char('=') + lines[i]);
    ini->EndUpdate();

    // The text and the picture are replaced together: a failure or an ended process never leaves a
    // new text beside the old picture.
    QList<TFileWrite> files { TFileWrite { Path, CamTextBytes(*ini, text.Encoding) } };
    if (withPicture)
        files.append(TFileWrite { picturePath, jpeg });
    QString failed;
    const QString reason = WriteFilesSafely(files, &failed);
    return reason.isEmpty() ? QString() : CannotWriteMessage(failed, reason);
}

// PicWidth and PicHeight stand in when the file has no usable size. An early return carries Error;
// after the section check the load runs to its end and sets Ok, whatever warnings have gathered.
// ValuesDamaged tells that some stored values were replaced, blanked or dropped.
TSpecimenLoad ReadSpecimen(const QString &Path, int PicWidth, int PicHeight, bool LoadPicture)
{
    TSpecimenLoad s;
    s.CamFile = Path;
    s.PictureFile = SpecimenPicturePath(Path);
    s.Title = SpecimenTitle(Path);
    s.ImageWidth = PicWidth;
    s.ImageHeight = PicHeight;

    // A save cut off by an ended process is finished (or undone) first, so the pair read is whole.
    RecoverInterruptedWrites(QFileInfo(Path).absolutePath());
    TCamText text;
    if (!ReadCamText(Path, text, s.Error))
        return s;
    if (text.Lines.isEmpty() || QFileInfo(Path).size() == 0) {
        s.Error = CannotOpenMessage(Path,
            QFileInfo(Path).size() == 0 ? QStringLiteral("The file is empty.")
                                        : QStringLiteral("It holds no readable text."));
        return s;
    }
    auto ini = CamIniOf(text.Lines);
    QStringList sections;
    ini->ReadSections(&sections);
    // One of the three sections is enough, so a file holding nothing but measurements still loads,
    // with defaults for the rest.
    if (!sections.contains(SetupSection) && !sections.contains(PictureSection)
        && !sections.contains(MeasurementsSection)) {
        s.Error = CannotOpenMessage(Path,
            QStringLiteral(
                "It is not a Sporalyx file (it has no [Setup], [Picture] or [Measurements] section)."));
        return s;
    }

    // A missing key takes the caller's value without a warning. If either number is impossible
    // both are replaced, so 0x480 never leaves a half-used size.
    const int width = ini->ReadInteger(SetupSection, ImageWidthKey, PicWidth);
    const int height = ini->ReadInteger(SetupSection, ImageHeightKey, PicHeight);
    if (width > 0 && height > 0 && PictureSizeAllowed(width, height)) {
        s.ImageWidth = width;
        s.ImageHeight = height;
    } else {
        s.ValuesDamaged = true;
        s.Warnings.append(
            QStringLiteral("The picture size %1x%2 in \"%3\" is not possible; %4x%5 is used instead.")
                .arg(width)
                .arg(height)
                .arg(Path)
                .arg(PicWidth)
                .arg(PicHeight));
    }
    // ReadScaleValue reports trouble by adding to Warnings, so growth of the list is the sign that
    // a value was damaged. The count is taken here to leave out the size warning above.
    const qsizetype warningsBefore = s.Warnings.size();
    s.CircleScaleFactor = ReadScaleValue(*ini, CircleScaleFactorKey, 0, Path, s.Warnings);
    s.Magnification = ReadScaleValue(*ini, MagnificationKey, 0, Path, s.Warnings);
    if (s.Warnings.size() > warningsBefore)
        s.ValuesDamaged = true;
    const QString lens = ini->ReadString(SetupSection, LensFileKey, QString());
    s.LensFile = IsNoLensText(lens) ? QString() : lens;
    const QString notes = ini->ReadString(PictureSection, NotesKey, QString());
    s.Notes = ini->ReadInteger(PictureSection, NotesEscapedKey, 0) != 0 ? DecodeNotes(notes) : notes;
    s.Title = SpecimenTitle(Path, ini->ReadString(PictureSection, TitleKey, QString()));

    QStringList values;
    ini->ReadSectionValues(MeasurementsSection, &values);
    QStringList bad;
    int badCount = 0;
    for (int i = 0; i < values.size() && i < T::LastRow; ++i) {
        const QString &line = values[i];
        QStringList badHere;
        // Everything after the first "=" is the value, so later "=" signs in free text survive. A
        // line without one is taken whole, as -1 + 1 starts it at 0.
        s.Rows.append(SplitMeasurementLine(line.mid(line.indexOf(QLatin1Char('=')) + 1), &badHere));
        for (const QString &b : badHere) {
            // All refused cells are counted but the first five are named, their text cut to 40
            // characters: seven of them give five names and "and 2 more".
            if (++badCount <= MaxNamedBadCells)
                bad.append(QStringLiteral("\"%1\" in measurement %2").arg(b.left(40)).arg(i + 1));
        }
    }
    if (badCount > 0) {
        s.ValuesDamaged = true;
        QString message = QStringLiteral(
            "Values in \"%1\" that are no measurements (text, NaN or too large) were left blank: %2")
                              .arg(Path, bad.join(QStringLiteral(", ")));
        if (badCount > MaxNamedBadCells)
            message += QStringLiteral(" and %1 more").arg(badCount - MaxNamedBadCells);
        s.Warnings.append(message + QLatin1Char('.'));
    }
    if (values.size() > T::LastRow) {
        s.ValuesDamaged = true;
        s.Warnings.append(QStringLiteral(
            "\"%1\" holds %2 measurements; the table takes %3, so only the first %3 were loaded.")
                              .arg(Path)
                              .arg(values.size())
                              .arg(T::LastRow));
    }

    if (LoadPicture) {
        const QFileInfo pictureInfo(s.PictureFile);
        // isFile() is false for a folder as well as for a missing file, so the folder is sorted
        // out first and PictureMissing is set just for a picture that is not there.
        if (pictureInfo.exists() && !pictureInfo.isFile()) {
            s.Warnings.append(
                QStringLiteral("The picture \"%1\" is not a regular file; the measurements were "
                               "loaded without it.")
                    .arg(s.PictureFile));
        } else if (!pictureInfo.isFile()) {
            s.PictureMissing = true;
            s.Warnings.append(
                QStringLiteral("The picture \"%1\" was not found; the measurements were loaded without it.")
                    .arg(s.PictureFile));
        } else {
            QString error;
            QImage picture = LoadPictureFile(s.PictureFile, error);
            if (!error.isEmpty()) {
                s.Warnings.append(error + QStringLiteral("; the measurements were loaded without it."));
            } else if (picture.width() != s.ImageWidth || picture.height() != s.ImageHeight) {
                // The picture is kept at its own size, while ImageWidth and ImageHeight stay at
                // the size the specimen was measured at, the one its scale factor belongs to.
                s.Warnings.append(
                    QStringLiteral("The picture \"%1\" is %2x%3 while the specimen was measured at "
                                   "%4x%5; it is shown at the view's size.")
                        .arg(s.PictureFile)
                        .arg(picture.width())
                        .arg(picture.height())
                        .arg(s.ImageWidth)
                        .arg(s.ImageHeight));
                s.Picture = std::move(picture);
            } else {
                s.Picture = std::move(picture);
            }
        }
    }
    s.Ok = true;
    return s;
}

// A lens name wins over the stored factor, which is then not handed on: with UsesLens set the
// caller has to get the scale from the lens.
TSpecimenScale SpecimenScale(const TSpecimenLoad &Specimen)
{
    TSpecimenScale scale;
    if (!Specimen.LensFile.isEmpty()) {
        scale.UsesLens = true;
        scale.LensFile = Specimen.LensFile;
        return scale;
    }
    scale.CircleScaleFactor = Specimen.CircleScaleFactor;
    scale.Magnification = Specimen.Magnification;
    // Both values are passed together and may both be changed, so they have to be filled in before
    // this call.
    ApplyOldScaleRule(scale.CircleScaleFactor, scale.Magnification);
    scale.Caption = SpecimenScalingCaption(Specimen.CamFile);
    return scale;
}

namespace
{

// Specimen rows count from 0 and table rows from 1. Both loops are bounded by the data and by the
// table, so surplus rows or cells are left out.
void FillRows(const TSpecimenLoad &Specimen, TMeasureTable &Table)
{
    for (int i = 0; i < Specimen.Rows.size() && i < T::LastRow; ++i)
        for (int col = 0; col < T::ColCount && col < Specimen.Rows[i].size(); ++col)
            Table.SetCell(col, i + 1, Specimen.Rows[i][col]);
}

} // namespace

// Old measurements are cleared first, as a shorter specimen would leave their last rows standing.
// The next free row can be found only after the new rows are in; the refresh then works on the
// finished state.
void FillMeasureTable(const TSpecimenLoad &Specimen, TMeasureTable &Table)
{
    Table.ClearMeasurements();
    FillRows(Specimen, Table);
    const int next = Table.NextFreeRow();
    if (next != T::NoFreeRow)
        Table.SetMeasurement(next);
    Table.Refresh();
}

// Unlike FillMeasureTable it selects no row for a next measurement.
void FillCompareTable(const TSpecimenLoad &Specimen, TMeasureTable &Table)
{
    Table.ClearRows();
    FillRows(Specimen, Table);
    Table.Refresh();
}

// CamFileDir has to end with its separator, since names are appended to it directly. Nothing is
// written here; Question stays empty when no existing file would be replaced.
TJpegSpecimenTargets JpegSpecimenTargets(const QString &JpegPath, const QString &CamFileDir)
{
    TJpegSpecimenTargets t;
    const QString name = QFileInfo(JpegPath).fileName();
    t.CamFile = CamFileDir + FileBaseName(name) + QStringLiteral(".cam");
    t.CopyFile = CamFileDir + name;
    // Canonical paths see through links and relative forms, so a picture already in the folder is
    // not announced as replaced. For a missing file the path is empty; should two empty ones
    // compare equal, copyExists is false anyway.
    const bool copyIsSource =
        QFileInfo(t.CopyFile).canonicalFilePath() == QFileInfo(JpegPath).canonicalFilePath();
    const bool camExists = QFileInfo(t.CamFile).exists();
    const bool copyExists = QFileInfo(t.CopyFile).exists() && !copyIsSource;
    t.ReplacesFiles = camExists || copyExists;
    if (camExists && copyExists)
        t.Question = QStringLiteral("Replace \"%1\" and \"%2\" by a new specimen for this picture?")
                         .arg(t.CamFile, t.CopyFile);
    else if (t.ReplacesFiles)
        t.Question = QStringLiteral("Replace \"%1\" by a new specimen for this picture?")
                         .arg(camExists ? t.CamFile : t.CopyFile);
    return t;
}

// Replaces existing files without asking, so a caller that wants consent puts the question from
// JpegSpecimenTargets beforehand. On failure the result carries the target's CamFile and an Error.
TSpecimenLoad OpenJpegAsSpecimen(const QString &JpegPath,
    const QString &CamFileDir,
    int PicWidth,
    int PicHeight,
    double CircleScaleFactor,
    const QString &LensText)
{
    const TJpegSpecimenTargets targets = JpegSpecimenTargets(JpegPath, CamFileDir);
    TSpecimenLoad failed;
    failed.CamFile = targets.CamFile;
    QString error;
    QImage picture;
    const QFileInfo source(JpegPath);
    if (!source.isFile())
        error = CannotOpenMessage(JpegPath,
            source.exists() ? QStringLiteral("It is not a regular file.")
                            : QStringLiteral("The file does not exist."));
    else
        picture = LoadPictureFile(JpegPath, error);
    // Also catches a loader that returns no picture and no message.
    if (!error.isEmpty() || picture.isNull()) {
        failed.Error = error.isEmpty() ? CannotOpenMessage(JpegPath, QStringLiteral("No picture.")) : error;
        return failed;
    }

    // The resized copy and the new text are replaced together.
    QList<TFileWrite> files;
    // A picture that already is the copy keeps its bytes and just the text is written. A copy that
    // does not exist yet has an empty canonical path, which differs from the source's, so it is
    // made.
    if (QFileInfo(targets.CopyFile).canonicalFilePath() != source.canonicalFilePath()) {
        // The proportions are ignored so that the copy has exactly the size entered in the text
        // below; at 640x480 a 1600x900 picture is squeezed in width.
        const QImage copy =
            picture.scaled(PicWidth, PicHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray jpeg;
        if (!EncodePicture(copy, jpeg)) {
            failed.Error =
                CannotWriteMessage(targets.CopyFile, QStringLiteral("The picture could not be encoded."));
            return failed;
        }
        files.append(TFileWrite { targets.CopyFile, jpeg });
    }

    // Starts from empty text, unlike SaveCamFile, so notes and measurements of a replaced specimen
    // are not carried over.
    auto ini = CamIniOf({});
    ini->BeginUpdate();
    ini->WriteInteger(SetupSection, ImageHeightKey, PicHeight);
    ini->WriteInteger(SetupSection, ImageWidthKey, PicWidth);
    WriteCamFloat(*ini, SetupSection, CircleScaleFactorKey, CircleScaleFactor);
    WriteCamFloat(*ini, SetupSection, MagnificationKey, 1);
    ini->WriteString(SetupSection, LensFileKey, IsNoLensText(LensText) ? QString() : TrimBlanks(LensText));
    ini->WriteString(PictureSection, NotesKey, QString());
    ini->EndUpdate();
    files.append(TFileWrite { targets.CamFile, CamTextBytes(*ini, TTextEncoding::Utf8) });
    QString failedFile;
    const QString reason = WriteFilesSafely(files, &failedFile);
    if (!reason.isEmpty()) {
        failed.Error = CannotWriteMessage(failedFile, reason);
        return failed;
    }

    // Reading back gives the caller the same result as opening the file later. The picture is not
    // loaded again: the full-size one in memory is put in its place, with the path and title of
    // the source rather than of the resized copy.
    TSpecimenLoad s = ReadSpecimen(targets.CamFile, PicWidth, PicHeight, false);
    s.PictureFile = JpegPath;
    s.Picture = std::move(picture);
    s.Title = SpecimenTitle(JpegPath);
    return s;
}

} // namespace sporalyx
