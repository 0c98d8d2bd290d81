#include "imaging/live/flat_field.h"

#include "imaging/live/live_chain.h"

namespace sporalyx
{

// ApplyFlatField clears the factors on the frame where its countdown stands at 10.
static_assert(TFlatField::Frames == 10);

void TFlatField::Start(const TFloatColor &target)
{
    FMakeFlat = Frames;
    FFlatFieldColor = target;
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
    // Frames summed at the old size are lost with the pictures: ten more at the new size, or the
    // factors would come from fewer frames than they are divided by.
    if (measuring && FMakeFlat < Frames && (bmpFlat.Width() != width || bmpFlat.Height() != height))
        FMakeFlat = Frames;
    fit(bmpStack, stackNeeded ? width : 1, stackNeeded ? height : 1);
    fit(bmpFlat, measuring || held ? width : 1, measuring || held ? height : 1);
}

void TFlatField::Free()
{
    bmpStack.SetSize(0, 0);
    bmpFlat.SetSize(0, 0);
}

std::int64_t TFlatField::PixelsHeld() const
{
    return std::int64_t(bmpStack.Width()) * bmpStack.Height()
        + std::int64_t(bmpFlat.Width()) * bmpFlat.Height();
}

bool TFlatField::Process(TVazudBitmap &frame, bool apply)
{
    TFlatFieldState state;
    state.MakeFlat = FMakeFlat;
    state.ApplyFlat = apply;
    state.FlatFieldColor = FFlatFieldColor;
    // Nothing reads the frame's float colours between frames: each measured frame clears and fills
    // them anew, so outside a measurement they need not be written at all.
    ApplyFlatField(state, frame, bmpStack, bmpFlat, false);
    FMakeFlat = state.MakeFlat;
    if (state.FlatMade)
        FFlatMade = true;
    return state.FlatMade;
}

bool TFlatField::TakeFinished(bool canAnnounce)
{
    if (!FFlatMade || !canAnnounce)
        return false;
    FFlatMade = false;
    return true;
}

} // namespace sporalyx
