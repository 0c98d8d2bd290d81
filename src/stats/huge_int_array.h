// An integer array that grows on demand in blocks of 4096 zeroed elements; reads and writes never fail.
#pragma once

#include <vector>

namespace sporalyx
{

class THugeIntArray
{
public:
    THugeIntArray();

    // Both grow the array first when IX is at or beyond its size. A negative index reads 0 and is not stored.
    int GetData(int IX);
    void SetData(int IX, int DT);
    // Reads without growing: 0 beyond the end.
    int Data(int IX) const { return IX >= 0 && IX < int(FData.size()) ? FData[std::size_t(IX)] : 0; }
    // Zeroes every element; the size stays.
    void Clear();
    int Size() const { return int(FData.size()); }

private:
    void Grow(int IX);
    std::vector<int> FData;
};

} // namespace sporalyx
