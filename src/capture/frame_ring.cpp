/*
 * Keeps grabbed frames in a circle of slots that a running counter walks round. Store fills the
 * slot the counter points to and Advance moves on; once the circle is full, new frames replace the
 * oldest. Rewind then sets the offset that Get and Set add to a position.
 */
#include "capture/frame_ring.h"

#include <algorithm>

namespace sporalyx
{

TFrameRing::TFrameRing()
{
    FSlots.resize(1);
    FSlots[0].Clear();
}

int TFrameRing::Size() const
{
    std::lock_guard guard(FLock);
    return int(FSlots.size());
}

void TFrameRing::SetSize(int size)
{
    std::lock_guard guard(FLock);
    // New slots start with number and time 0: filled, not empty.
    FSlots.resize(std::size_t(std::max(size, 1)));
}

void TFrameRing::Clear()
{
    std::lock_guard guard(FLock);
    FFrameIndex = 0;
    FReadOffset = 0;
    for (TGrabbedFrame &slot : FSlots)
        slot.Clear();
}

int TFrameRing::Rewind()
{
    std::lock_guard guard(FLock);
    FFrameIndex = 0;
    FReadOffset = 0;
    const int size = int(FSlots.size());
    std::int32_t smallest = TGrabbedFrame::EmptyFrameNumber;
    for (int i = 0; i < size; ++i) {
        // Filling starts at slot 0, so the first empty slot ends the filled run and the offset can
        // stay 0.
        if (FSlots[std::size_t(i)].IsEmpty())
            return i - 1;
        smallest = std::min(smallest, FSlots[std::size_t(i)].FrameNumber);
    }
    // With 4 slots holding frames 5 to 8, frame 5 lies in slot 5 & 3 = 1, so position 0 reads slot
    // 1.
    FReadOffset = smallest & (size - 1);
    return size - 1;
}

TGrabbedFrame TFrameRing::Get(int position) const
{
    std::lock_guard guard(FLock);
    // Masking wraps correctly only for a power-of-two size.
    return FSlots[std::size_t((position + FReadOffset.load()) & (int(FSlots.size()) - 1))];
}

void TFrameRing::Set(int position, const TGrabbedFrame &value)
{
    std::lock_guard guard(FLock);
    TGrabbedFrame &slot = SlotAt(position + FReadOffset.load());
    slot.Bitmap = value.Bitmap.copy();
    slot.FrameTime = value.FrameTime;
    slot.FrameNumber = value.FrameNumber;
    slot.Tag = value.Tag;
    slot.ArrivalNs = value.ArrivalNs;
}

void TFrameRing::ResetPictures(int width, int height)
{
    std::lock_guard guard(FLock);
    for (TGrabbedFrame &slot : FSlots) {
        slot.Bitmap = width > 0 && height > 0 ? QImage(width, height, QImage::Format_BGR888) : QImage();
        slot.Clear();
    }
}

TGrabbedFrame TFrameRing::Store(QImage &picture, std::uint32_t time, std::int64_t arrivalNs)
{
    std::lock_guard guard(FLock);
    const int index = FFrameIndex.load();
    TGrabbedFrame &slot = SlotAt(index);
    // Until Advance runs, another Store replaces this same slot.
    slot.Bitmap.swap(picture);
    slot.FrameTime = time;
    slot.FrameNumber = index;
    slot.ArrivalNs = arrivalNs;
    return slot;
}

} // namespace sporalyx
