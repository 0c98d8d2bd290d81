/*
 * Stores integers by index in a vector, which Grow lengthens before an access beyond its end.
 */
#include "stats/huge_int_array.h"

#include <algorithm>

namespace sporalyx
{

THugeIntArray::THugeIntArray()
    : FData(16, 0)
{
}

void THugeIntArray::Grow(int IX)
{
    // Index 5000 gives 5000 / 4096 + 1 = 2 blocks, so 8192 elements.
    if (IX >= int(FData.size()))
        FData.resize(std::size_t((IX / 4096 + 1) * 4096), 0);
}

int THugeIntArray::GetData(int IX)
{
    if (IX < 0)
        return 0;
    Grow(IX);
    return FData[std::size_t(IX)];
}

void THugeIntArray::SetData(int IX, int DT)
{
    if (IX < 0)
        return;
    Grow(IX);
    FData[std::size_t(IX)] = DT;
}

void THugeIntArray::Clear()
{
    std::fill(FData.begin(), FData.end(), 0);
}

} // namespace sporalyx
