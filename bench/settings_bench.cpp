// Settings file and hashed string list: a large settings file opened, read, changed in one batch and
// saved; and exact-text lookups in a 20,000-line list.
#include "settings/indexed_string_list.h"
#include "settings/ini_file32.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace sporalyx;

namespace
{

constexpr int kSections = 200;
constexpr int kKeysPerSection = 99; // with the headers: 20,000 lines

QByteArray MakeSettingsText()
{
    QByteArray text;
    for (int s = 0; s < kSections; ++s) {
        text += "[Section" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < kKeysPerSection; ++k)
            text += "Key" + QByteArray::number(k) + "=value " + QByteArray::number(s * 1000 + k) + "\r\n";
    }
    return text;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the benchmark file");
}

} // namespace

// Open a 20,000-line file, read 1,000 keys spread over 200 sections, write 100 keys (half replaced,
// half new) inside one update bracket, and save.
static void BM_IniFile_20kLines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.ini"));
    const QByteArray original = MakeSettingsText();
    std::int64_t checksum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteFile(path, original);
        state.ResumeTiming();

        TIniFile32 ini(path);
        for (int i = 0; i < 1000; ++i) {
            const QString section = QStringLiteral("Section%1").arg(i % kSections);
            const QString key = QStringLiteral("Key%1").arg((i * 37) % kKeysPerSection);
            checksum += ini.ReadString(section, key, QString()).size();
        }
        ini.BeginUpdate();
        for (int i = 0; i < 100; ++i) {
            const QString section = QStringLiteral("Section%1").arg((i * 7) % kSections);
            const QString key =
                i % 2 ? QStringLiteral("Key%1").arg(i % kKeysPerSection) : QStringLiteral("New%1").arg(i);
            ini.WriteInteger(section, key, i);
        }
        ini.EndUpdate();
        benchmark::DoNotOptimize(checksum);
    }
    state.counters["lines"] = double(kSections * (kKeysPerSection + 1));
}
BENCHMARK(BM_IniFile_20kLines)->Unit(benchmark::kMillisecond);

// IndexOf over a 20,000-line list: one hash and a binary search in one slot per lookup.
static void BM_IndexedStringList_IndexOf(benchmark::State &state)
{
    TIndexedStringList list;
    for (int i = 0; i < 20000; ++i)
        list.Add(QStringLiteral("Key%1=value %2").arg(i).arg(i * 7));
    QStringList probes;
    for (int i = 0; i < 1000; ++i)
        probes << QStringLiteral("Key%1=value %2").arg(i * 19).arg(i * 19 * 7);
    for (auto _ : state) {
        int found = 0;
        for (const QString &p : probes)
            found += list.IndexOf(p) >= 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * probes.size());
}
BENCHMARK(BM_IndexedStringList_IndexOf);
