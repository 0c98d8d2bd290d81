#include "imaging/filters/source_rows.h"

#include "imaging/cpu_dispatch.h"
#include "imaging/row_split.h"

#include <atomic>
#include <cstring>

namespace sporalyx::filters_detail
{

namespace
{

std::atomic<bool> &VectorSetting()
{
    static std::atomic<bool> enabled { true };
    return enabled;
}

} // namespace

void SetNeighbourhoodVectorCode(bool Enabled)
{
    VectorSetting().store(Enabled, std::memory_order_relaxed);
}

bool NeighbourhoodVectorAllowed()
{
    return VectorSetting().load(std::memory_order_relaxed);
}

bool NeighbourhoodVectorCode()
{
    return VectorSetting().load(std::memory_order_relaxed) && HasAvx512();
}

TSourceRows::TSourceRows(TRowTable Rows,
    int Width,
    int Reach,
    bool InPlace,
    int PartFirst,
    const std::vector<std::uint32_t> *Snapshot,
    int SnapshotFirst,
    int SnapshotCount)
    : FRows(Rows)
    , FWidth(static_cast<std::size_t>(Width))
    , FReach(Reach)
    , FInPlace(InPlace)
    , FPartFirst(PartFirst)
    , FLastKept(PartFirst - 1)
    , FRing(InPlace ? FWidth * static_cast<std::size_t>(Reach + 1) : 0)
    , FSnapshot(Snapshot)
    , FSnapshotFirst(SnapshotFirst)
    , FSnapshotCount(Snapshot ? SnapshotCount : 0)
{
}

void TSourceRows::Keep(int Y)
{
    // Row Y is still original here: this part has not written it, and the other part never writes it.
    std::memcpy(FRing.data() + Slot(Y), FRows[Y], FWidth * 4);
    FLastKept = Y;
}

void ForRowParts(TRowTable Rows,
    int Width,
    int First,
    int Last,
    int Reach,
    bool InPlace,
    const std::function<void(TSourceRows &, int, int)> &Body)
{
    if (Last <= First)
        return;
    const int middle = First + (Last - First) / 2;
    const bool split = static_cast<long long>(Last - First) * Width >= ParallelMinPixels && Last - First >= 2
        && ImagingThreads() > 1;
    // Each part overwrites rows that the other reads within Reach of the middle: those are copied first.
    std::vector<std::uint32_t> snapshot;
    const int snapshotFirst = middle - Reach;
    const int snapshotCount = 2 * Reach;
    if (split && InPlace) {
        snapshot.resize(static_cast<std::size_t>(Width) * static_cast<std::size_t>(snapshotCount));
        for (int k = 0; k < snapshotCount; ++k)
            std::memcpy(snapshot.data() + static_cast<std::size_t>(k) * Width,
                Rows[snapshotFirst + k],
                static_cast<std::size_t>(Width) * 4);
    }
    const std::vector<std::uint32_t> *shared = snapshot.empty() ? nullptr : &snapshot;
    auto run = [&](int first, int last) {
        TSourceRows source(Rows, Width, Reach, InPlace, first, shared, snapshotFirst, snapshotCount);
        Body(source, first, last);
    };
    // Two parts of one unit each; a single call (0, 2) runs both in order on this thread.
    ParallelFor(2, split ? 2 : 3, [&](int a, int b) {
        run(a == 0 ? First : middle, b == 2 ? Last : middle);
    });
}

} // namespace sporalyx::filters_detail
