// The capture configuration as text and as a counted stream from any bytes. What a restore takes in, a
// save must write so that restoring it again gives the same configuration.
#include "capture/graph_config.h"
#include "fuzz_support.h"

#include <QBuffer>

using namespace sporalyx;
using sporalyx::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    QByteArray bytes = fuzz::Bytes(Data, Size);
    const QString text = QString::fromUtf8(bytes);

    TGraphConfig config;
    config.RestoreGraph(text);
    const QString saved = config.SaveGraph();
    TGraphConfig again;
    again.RestoreGraph(saved);
    Require(again.SaveGraph() == saved, "a restored configuration saves the same text again");

    QByteArray streamed;
    QBuffer out(&streamed);
    out.open(QIODevice::WriteOnly);
    Require(config.SaveGraphToStream(&out), "a configuration saves to a stream");
    out.close();
    QBuffer back(&streamed);
    back.open(QIODevice::ReadOnly);
    TGraphConfig fromStream;
    Require(fromStream.RestoreGraphFromStream(&back), "a saved stream restores");
    Require(fromStream.SaveGraph() == saved, "a configuration survives the stream");

    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TGraphConfig raw;
    raw.RestoreGraphFromStream(&in);
    raw.SaveGraph();

    // A lone empty item joins to an empty text, which holds no item; a configuration never has one.
    const QStringList items = SplitCommaText(text);
    if (items != QStringList { QString() })
        Require(SplitCommaText(JoinCommaText(items)) == items, "comma text joined and split keeps its items");
    return 0;
}
