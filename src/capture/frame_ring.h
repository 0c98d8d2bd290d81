// The ring of grabbed frames: a power-of-two number of slots, the count of frames stored and the
// read offset. The only part of the capture control that two threads touch, so every access takes
// its lock; nothing outside it runs while the lock is held.
#pragma once

#include "capture/grabbed_frame.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sporalyx
{

class TFrameRing
{
public:
    TFrameRing();

    // Slots, at least 1. Growing adds filled slots numbered 0; the counters stay.
    int Size() const;
    void SetSize(int size);
    // Counter and read offset to 0, every slot empty.
    void Clear();
    // Counter and read offset to 0; the last filled position, with the offset set so that
    // position 0 is the oldest frame when all are filled; -1 when none is.
    int Rewind();
    // A copy of the slot at `position` from the read offset (the picture shared until written).
    TGrabbedFrame Get(int position) const;
    void Set(int position, const TGrabbedFrame &value);
    // Every slot gets an empty picture of that size (none for 0) and is emptied.
    void ResetPictures(int width, int height);
    // Stores `picture` in the next slot by swapping it in; `picture` gets the slot's old one back
    // for reuse. Returns a copy of the stored frame. The counter is not advanced (Advance does).
    TGrabbedFrame Store(QImage &picture, std::uint32_t time, std::int64_t arrivalNs);
    void Advance() { ++FFrameIndex; }

    int FrameIndex() const { return FFrameIndex.load(); }
    void SetFrameIndex(int value) { FFrameIndex.store(value); }
    int ReadOffset() const { return FReadOffset.load(); }

private:
    TGrabbedFrame &SlotAt(int counter) { return FSlots[std::size_t(counter & (int(FSlots.size()) - 1))]; }

    mutable std::mutex FLock;
    std::vector<TGrabbedFrame> FSlots;
    std::atomic<int> FFrameIndex { 0 };
    std::atomic<int> FReadOffset { 0 };
};

} // namespace sporalyx
