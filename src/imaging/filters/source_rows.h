// Row loops of the neighbourhood filters on 32-bit pixel rows: output rows split in up to two parts for
// the filter threads, with the source rows that a filter writing over its own picture still needs kept
// aside; and the switch between the vector and the plain row kernels of these filters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sporalyx::filters_detail
{

// Vector row kernels run when this is on (the default) and the processor has them at an allowed level
// (see CpuLevel); off runs the plain loops, which give the same results. Tests turn it off to check both.
void SetNeighbourhoodVectorCode(bool Enabled);
// On, whatever the level.
bool NeighbourhoodVectorAllowed();

// Rows of Width words: row y starts at First + y * Stride (Stride is negative for a bottom-up picture
// addressed through its row table).
struct TRowTable {
    std::uint32_t *First = nullptr;
    std::ptrdiff_t Stride = 0;
    std::uint32_t *operator[](int Y) const { return First + Y * Stride; }
};

// The original content of source rows for one part of a row loop. In place, the loop calls Keep(y)
// just before it overwrites row y; rows it overwrote (at most Reach back) are then read from a ring of
// copies, and rows next to the other part from a copy taken before either part started.
class TSourceRows
{
public:
    TSourceRows(TRowTable Rows,
        int Width,
        int Reach,
        bool InPlace,
        int PartFirst,
        const std::vector<std::uint32_t> *Snapshot,
        int SnapshotFirst,
        int SnapshotCount);

    const std::uint32_t *operator()(int Y) const
    {
        if (FInPlace && Y >= FPartFirst && Y <= FLastKept)
            return FRing.data() + Slot(Y);
        if (Y >= FSnapshotFirst && Y < FSnapshotFirst + FSnapshotCount)
            return FSnapshot->data() + static_cast<std::size_t>(Y - FSnapshotFirst) * FWidth;
        return FRows[Y];
    }
    void Keep(int Y);

private:
    std::size_t Slot(int Y) const
    {
        return static_cast<std::size_t>((Y - FPartFirst) % (FReach + 1)) * FWidth;
    }

    TRowTable FRows;
    std::size_t FWidth;
    int FReach;
    bool FInPlace;
    int FPartFirst;
    int FLastKept;
    std::vector<std::uint32_t> FRing;
    const std::vector<std::uint32_t> *FSnapshot;
    int FSnapshotFirst;
    int FSnapshotCount;
};

// Calls Body(Source, first, last) on parts of the output rows [First, Last) that together cover them
// once, on two threads for large pictures. Output row y reads source rows y - Reach .. y + Reach, all
// inside the table. With InPlace, output row y is written over source row y, after Source.Keep(y).
// The results are the same however the rows are split.
void ForRowParts(TRowTable Rows,
    int Width,
    int First,
    int Last,
    int Reach,
    bool InPlace,
    const std::function<void(TSourceRows &, int, int)> &Body);

} // namespace sporalyx::filters_detail
