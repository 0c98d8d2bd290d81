// Per-channel 256-entry byte tables applied to 32-bit B,G,R,reserved pixels in one linear pass: the
// engine behind every colour point operation (balance, brightness, contrast, normalize).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sporalyx
{

struct TChannelLuts {
    std::uint8_t Blue[256];
    std::uint8_t Green[256];
    std::uint8_t Red[256];

    // Every table maps v to v.
    static TChannelLuts Identity();
    // Applies Second after this one: result[v] = Second[this[v]].
    TChannelLuts Then(const TChannelLuts &Second) const;
};

// Dst[i] gets blue, green and red from the tables applied to Src[i]. Its reserved byte comes from
// Src[i], or stays as Dst[i] had it when KeepDstReserved. Src and Dst may be the same memory.
void ApplyChannelLuts(const TChannelLuts &Luts,
    const std::uint32_t *Src,
    std::uint32_t *Dst,
    std::size_t Count,
    bool KeepDstReserved);

} // namespace sporalyx
