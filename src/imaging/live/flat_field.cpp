#include "imaging/live/flat_field.h"

#include "imaging/filters/live_chain.h"

namespace sporalyx
{

// ApplyFlatField clears the factors on the frame where its countdown stands at 10.
static_assert(TFlatField::Frames == 10);

void TFlatField::Start(const TFloatColor &target)
{
    FCountdown = Frames;
    FTarget = target;
}

void TFlatField::Fit(int width, int height, bool apply)
{
    const bool measuring = Measuring();
    const bool held = Held();
    const auto fit = [](TVazudBitmap &b, int w, int h) {
        if (b.Width() != w || b.Height() != h)
            b.SetSize(w, h);
    };
    // Applying the factors checks the frame's float-colour picture for its size too, but never touches
    // its float colours: fresh ones are zero and stay untouched, so not resident, until measured.
    const bool stackNeeded = measuring || (held && apply);
    fit(FStack, stackNeeded ? width : 1, stackNeeded ? height : 1);
    fit(FFactors, measuring || held ? width : 1, measuring || held ? height : 1);
}

void TFlatField::Free()
{
    FStack.SetSize(0, 0);
    FFactors.SetSize(0, 0);
}

std::int64_t TFlatField::PixelsHeld() const
{
    return std::int64_t(FStack.Width()) * FStack.Height()
        + std::int64_t(FFactors.Width()) * FFactors.Height();
}

bool TFlatField::Process(TVazudBitmap &frame, bool apply)
{
    TFlatFieldState state;
    state.MakeFlat = FCountdown;
    state.ApplyFlat = apply;
    state.FlatFieldColor = FTarget;
    // Nothing reads the frame's float colours between frames: each measured frame clears and fills
    // them anew, so outside a measurement they need not be written at all.
    ApplyFlatField(state, frame, FStack, FFactors, false);
    FCountdown = state.MakeFlat;
    if (state.FlatMade)
        FFinished = true;
    return state.FlatMade;
}

bool TFlatField::TakeFinished(bool canAnnounce)
{
    if (!FFinished || !canAnnounce)
        return false;
    FFinished = false;
    return true;
}

} // namespace sporalyx
