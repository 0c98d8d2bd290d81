#include "imaging/filters/channel_luts.h"

#include "imaging/filters/lane_kernels.h"
#include "imaging/row_split.h"

#include <algorithm>

namespace sporalyx
{

using namespace filters_detail;

TChannelLuts TChannelLuts::Identity()
{
    TChannelLuts l;
    for (int v = 0; v < 256; ++v)
        l.Blue[v] = l.Green[v] = l.Red[v] = static_cast<std::uint8_t>(v);
    return l;
}

TChannelLuts TChannelLuts::Then(const TChannelLuts &Second) const
{
    TChannelLuts l;
    for (int v = 0; v < 256; ++v) {
        l.Blue[v] = Second.Blue[Blue[v]];
        l.Green[v] = Second.Green[Green[v]];
        l.Red[v] = Second.Red[Red[v]];
    }
    return l;
}

void ApplyChannelLuts(const TChannelLuts &Luts,
    const std::uint32_t *Src,
    std::uint32_t *Dst,
    std::size_t Count,
    bool KeepDstReserved)
{
    const auto apply = FilterKernels().ApplyLuts;
    ParallelBlocks(Count, [&](std::size_t begin, std::size_t end) {
        apply(Luts, Src + begin, Dst + begin, end - begin, KeepDstReserved);
    });
}

} // namespace sporalyx
