// The hashed string list loaded from a stream of any bytes, then searched, changed and sorted: every line
// must stay findable through the hash index as the list changes.
#include "fuzz_support.h"
#include "settings/indexed_string_list.h"

#include <QBuffer>

using namespace sporalyx;
using sporalyx::fuzz::Require;

namespace
{

void RequireAllFound(TIndexedStringList &list, const char *what)
{
    for (int i = 0; i < list.Count(); ++i) {
        const QString line = list.Get(i);
        const int at = list.IndexOf(line);
        // With duplicates any position holding the text is a right answer.
        Require(at >= 0 && list.Get(at) == line, what);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    QByteArray bytes = fuzz::Bytes(Data, Size);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TIndexedStringList list;
    // A small index makes slots collide, so that the slot order is exercised too.
    list.SetIndexArraySize(Size % 2 ? 7 : 65535);
    list.LoadFromStream(stream);
    RequireAllFound(list, "a loaded line is found");

    if (list.Count() > 2) {
        list.Insert(1, list.Get(list.Count() - 1));
        list.Delete(0);
        list.Exchange(0, list.Count() - 1);
        RequireAllFound(list, "a line is found after inserts, deletes and exchanges");
    }
    list.Sort();
    RequireAllFound(list, "a line is found after sorting");
    int index = -1;
    for (int i = 0; i < list.Count() && i < 64; ++i)
        Require(list.Find(list.Get(i), index), "a sorted line is found by the binary search");
    return 0;
}
