/*
 * Merges a stack of equally sized layers into one composite and keeps the view through which a
 * window shows it. Compose collects the visible layers and ComposeLayers writes the result into
 * FBitmap; it is a separate step that the setters do not run. The view is an offset and a
 * displayed size, which the mouse methods change and ImageCoordinates converts back to composite
 * pixels. View changes ask for painting through Repaint, which stays silent between BeginUpdate
 * and EndUpdate.
 */
#include "imaging/vazud.h"

#include <algorithm>
#include <cmath>

namespace sporalyx
{

namespace
{

// A monochrome layer keeps its grey level in the low byte: spread it into blue, green and red.
inline std::uint32_t MonoToColour(std::uint32_t p)
{
    // The multiplication copies the low byte into the next two bytes, and the copies of the top
    // byte overflow out of the 32-bit word. For example, 0xFF000080 becomes 0xFF808080.
    return (p & 0xFF0000FFu) * 0x010101u;
}

} // namespace

void ComposeLayers(
    TVazudBitmap &Dst, const std::vector<const TVazudBitmap *> &Layers, TColor Color, TColor TransColor)
{
    const std::uint32_t trans = ColorToPixel(TransColor);
    const std::uint32_t back = ColorToPixel(Color);
    const int w = Dst.Width(), h = Dst.Height();
    // The common case, two or three colour layers of the control's size: every pixel is chosen from
    // the topmost layer that is not transparent there in one pass, so each picture is read once and
    // the result written once.
    const bool fused = (Layers.size() == 2 || Layers.size() == 3)
        && std::all_of(Layers.begin(), Layers.end(), [&](const TVazudBitmap *layer) {
               return !layer->Monochrome() && layer->Width() >= w && layer->Height() >= h;
           });
    if (fused) {
        for (int y = 0; y < h; ++y) {
            std::uint32_t *__restrict out = reinterpret_cast<std::uint32_t *>(Dst.GetLine(y));
            const auto *__restrict l0 = reinterpret_cast<const std::uint32_t *>(Layers[0]->GetLine(y));
            const auto *__restrict l1 = reinterpret_cast<const std::uint32_t *>(Layers[1]->GetLine(y));
            if (Layers.size() == 2) {
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t below = l0[x] != trans ? l0[x] : back;
                    out[x] = l1[x] != trans ? l1[x] : below;
                }
            } else {
                const auto *__restrict l2 = reinterpret_cast<const std::uint32_t *>(Layers[2]->GetLine(y));
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t below = l0[x] != trans ? l0[x] : back;
                    const std::uint32_t middle = l1[x] != trans ? l1[x] : below;
                    out[x] = l2[x] != trans ? l2[x] : middle;
                }
            }
        }
        return;
    }
    // Row by row, so that the destination row stays in the cache while every layer is laid over it.
    for (int y = 0; y < h; ++y) {
        std::uint32_t *__restrict out = reinterpret_cast<std::uint32_t *>(Dst.GetLine(y));
        bool covered = false; // the row holds what lies below the next layer
        for (const TVazudBitmap *layer : Layers) {
            if (y >= layer->Height())
                continue;
            const std::uint32_t *__restrict in = reinterpret_cast<const std::uint32_t *>(layer->GetLine(y));
            const int n = std::min(w, layer->Width());
            // A narrow layer leaves the right end of the row unwritten, and the monochrome loop
            // keeps out[x] where the layer is transparent. Both need the background in the row
            // beforehand.
            if (!covered && (n < w || layer->Monochrome()))
                std::fill_n(out, w, back);
            else if (!covered && !layer->Monochrome()) {
                // The lowest layer over the background: one pass that writes every pixel.
                for (int x = 0; x < n; ++x)
                    out[x] = in[x] != trans ? in[x] : back;
                covered = true;
                continue;
            }
            covered = true;
            if (layer->Monochrome()) {
                for (int x = 0; x < n; ++x)
                    out[x] = in[x] != trans ? MonoToColour(in[x]) : out[x];
            } else {
                for (int x = 0; x < n; ++x)
                    out[x] = in[x] != trans ? in[x] : out[x];
            }
        }
        // Reached when there are no layers or when all of them end above this row.
        if (!covered)
            std::fill_n(out, w, back);
    }
}

TVazud::TVazud()
{
    FBitmap.SetSize(FWidth, FHeight);
    FTemp.SetSize(FWidth, FHeight);
    SetLayerCount(1);
}

TVazud::~TVazud() = default;

std::unique_ptr<TVazudBitmap> TVazud::NewLayer(int Index) const
{
    auto layer = std::make_unique<TVazudBitmap>();
    layer->SetNoFloatColors(FNoFloatColors);
    layer->SetPen(FPen);
    layer->SetBrush(FBrush);
    layer->SetFont(FFont);
    layer->SetTransparentColor(FTransColor);
    layer->SetSize(FWidth, FHeight);
    // Fill explicitly: SetColor only fills when the colour differs from the picture's default.
    const TColor colour = Index == 0 ? FColor : FTransColor;
    layer->SetColor(colour);
    layer->Fill(colour);
    layer->SetParent(const_cast<TVazud *>(this));
    return layer;
}

void TVazud::SetLayerCount(int Value)
{
    Value = std::max(Value, 1);
    // Shrinking destroys the surplus layers, so pointers to them obtained from Layers() become
    // invalid.
    if (int(FLayers.size()) > Value)
        FLayers.resize(std::size_t(Value));
    while (int(FLayers.size()) < Value)
        FLayers.push_back(NewLayer(int(FLayers.size())));
    Repaint();
}

TVazudBitmap *TVazud::Layers(int Idx)
{
    return Idx >= 0 && Idx < LayerCount() ? FLayers[std::size_t(Idx)].get() : nullptr;
}

void TVazud::SetLayer(int Idx, const TVazudBitmap *Value)
{
    TVazudBitmap *layer = Layers(Idx);
    if (!layer || !Value)
        return;
    layer->Assign(Value);
    layer->SetParent(this);
}

void TVazud::Exchange(TVazudBitmap *L1, TVazudBitmap *L2)
{
    if (!L1 || !L2 || L1 == L2)
        return;
    // Three copies through FTemp, whose earlier contents are lost; it ends up holding the former
    // contents of L1.
    FTemp.Assign(L1);
    L1->Assign(L2);
    L2->Assign(&FTemp);
}

void TVazud::SetBitmap(const TVazudBitmap *Value)
{
    FBitmap.Assign(Value);
}

void TVazud::Compose()
{
    std::vector<const TVazudBitmap *> visible;
    for (const auto &layer : FLayers)
        if (layer->Visible())
            visible.push_back(layer.get());
    ComposeLayers(FBitmap, visible, FColor, FTransColor);
}

void TVazud::SetSize(int W, int H)
{
    W = std::max(W, 1);
    H = std::max(H, 1);
    // An unchanged size returns before anything is cleared, so the layers keep their contents.
    if (W == FWidth && H == FHeight)
        return;
    FWidth = W;
    FHeight = H;
    FBitmap.SetSize(W, H);
    FTemp.SetSize(W, H);
    for (auto &layer : FLayers) {
        layer->SetSize(W, H);
        layer->Fill(layer->Color());
    }
    FImageWidth = W;
    FImageHeight = H;
    Repaint();
}

void TVazud::SetWidth(int Value)
{
    SetSize(Value, FHeight);
}

void TVazud::SetHeight(int Value)
{
    SetSize(FWidth, Value);
}

void TVazud::SetColor(TColor Value)
{
    if (Value == FColor)
        return;
    FColor = Value;
    Repaint();
}

void TVazud::SetImageWidth(int Value)
{
    if (Value == FImageWidth)
        return;
    FImageWidth = Value;
    Repaint();
}

void TVazud::SetImageHeight(int Value)
{
    if (Value == FImageHeight)
        return;
    FImageHeight = Value;
    Repaint();
}

void TVazud::SetImageOffset(QPoint Value)
{
    if (Value == FImageOffset)
        return;
    FImageOffset = Value;
    Repaint();
}

void TVazud::FitImage()
{
    const int pw = FBitmap.Width(), ph = FBitmap.Height();
    if (pw <= 0 || ph <= 0) {
        FImageOffset = QPoint(0, 0);
        FImageWidth = FWidth;
        FImageHeight = FHeight;
        return;
    }
    const double a = double(FWidth - 8) / pw, b = double(FHeight - 8) / ph;
    if (a < 1 || b < 1) {
        // A control under 8 pixels wide or high gives a negative ratio, which is raised to 0; the
        // sides then become 1. A 400 x 200 picture in a 108 x 108 control has ratios 0.25 and 0.5,
        // so it is shown at 100 x 50 with the offset (4, 29).
        const double s = std::max(std::min(a, b), 0.0);
        FImageWidth = std::max(int(std::floor(s * pw)), 1);
        FImageHeight = std::max(int(std::floor(s * ph)), 1);
    }
    FImageOffset = QPoint((FWidth - FImageWidth) / 2, (FHeight - FImageHeight) / 2);
}

// Subtracts the offset, then scales from the displayed size to the composite's. With offset 10,
// displayed width 50 and composite width 100, x = 35 gives 25 * 100 / 50 = 50. The result is not
// clamped, so points outside the image give coordinates outside the picture.
QPoint TVazud::ImageCoordinates(QPoint P) const
{
    const double iw = std::max(FImageWidth, 1), ih = std::max(FImageHeight, 1);
    return QPoint(int(std::nearbyint((P.x() - FImageOffset.x()) * FBitmap.Width() / iw)),
        int(std::nearbyint((P.y() - FImageOffset.y()) * FBitmap.Height() / ih)));
}

void TVazud::EndUpdate()
{
    // Suspension is a flag, not a count: one EndUpdate ends it however many BeginUpdate calls came
    // before.
    FDeferPaint = false;
    Repaint();
}

void TVazud::Repaint()
{
    if (!FDeferPaint && OnRepaint)
        OnRepaint();
}

std::vector<QRect> TVazud::BackgroundBands() const
{
    const int ox = FImageOffset.x(), oy = FImageOffset.y();
    if (ox >= FWidth || oy >= FHeight || ox + FImageWidth < 0 || oy + FImageHeight < 0)
        return { QRect(0, 0, FWidth, FHeight) };
    std::vector<QRect> bands;
    const int left = std::max(0, ox), right = std::min(ox + FImageWidth, FWidth);
    const int top = std::max(0, oy), bottom = std::min(oy + FImageHeight, FHeight);
    auto add = [&bands](int x1, int y1, int x2, int y2) {
        if (x2 > x1 && y2 > y1)
            bands.emplace_back(x1, y1, x2 - x1, y2 - y1);
    };
    // The side bands take the full height and the other two only the width between them, so no
    // bands overlap. A 60 x 40 image at (20, 30) in a 100 x 100 control leaves 20-pixel columns
    // left and right and 60 x 30 strips above and below. Empty bands are dropped by add.
    add(0, 0, left, FHeight);
    add(right, 0, FWidth, FHeight);
    add(left, 0, right, top);
    add(left, bottom, right, FHeight);
    return bands;
}

void TVazud::ClearDragFlags()
{
    FDragging = false;
    FDragImage = false;
}

bool TVazud::MouseDown(TVazudMouse M, int X, int Y)
{
    if (!Inside(X, Y)) {
        FCursor = TVazudCursor::Default;
        ClearDragFlags();
        return true;
    }
    FMouseStart = QPoint(X, Y);
    // Must be computed before the Ctrl and Alt branches change the view, since it names the
    // composite pixel under the pointer as the user saw it.
    FImageMouseStart = ImageCoordinates(FMouseStart);
    if (M.Ctrl) {
        FCursor = TVazudCursor::Default;
        FitImage();
        // FMouseDistance is the offset from which the next drag starts, so it has to follow the
        // newly centred image or that drag would jump.
        FMouseDistance = FMouseMovement = FImageOffset;
        Repaint();
        return false;
    }
    if (M.Alt) {
        FCursor = TVazudCursor::Default;
        if (FAllowResizeImage) {
            FImageWidth = FBitmap.Width() > 0 ? FBitmap.Width() : FWidth;
            FImageHeight = FBitmap.Height() > 0 ? FBitmap.Height() : FHeight;
        }
        if (FAllowDragImage) {
            // Keeps the pressed pixel under the pointer at 1:1. If composite column 50 was under x
            // = 35, the offset becomes -15, and column 50 is shown at 35 again.
            FImageOffset = QPoint(X - FImageMouseStart.x(), Y - FImageMouseStart.y());
            FMouseDistance = FMouseMovement = FImageOffset;
        }
        Repaint();
        return false;
    }
    FDragging = M.Left;
    FDragImage = FAllowDragImage && M.Left && M.Shift;
    if (FDragImage) {
        FCursor = TVazudCursor::Hand;
        return false;
    }
    FCursor = M.Left ? TVazudCursor::Cross : TVazudCursor::Default;
    return true;
}

bool TVazud::MouseMove(TVazudMouse M, bool Focused, int X, int Y)
{
    if (!Focused || !Inside(X, Y)) {
        FCursor = TVazudCursor::Default;
        // Leaving the control or losing focus ends the drag, and the position reached becomes the
        // start of the next one.
        FMouseDistance = FMouseMovement;
        ClearDragFlags();
        return true;
    }
    if (FDragging && M.Left) {
        FImageMousePos = ImageCoordinates(QPoint(X, Y));
        if (FDragImage && M.Shift && FAllowDragImage) {
            FCursor = TVazudCursor::Hand;
            // Works from the offset at the start of the drag plus the pointer's total travel, so
            // steps do not accumulate. A start offset of (5, 5), a press at (20, 20) and a pointer
            // at (30, 25) give (15, 10).
            FMouseMovement =
                QPoint(X + FMouseDistance.x() - FMouseStart.x(), Y + FMouseDistance.y() - FMouseStart.y());
            SetImageOffset(FMouseMovement);
            return false;
        }
    }
    FCursor = FDragging ? TVazudCursor::Cross : TVazudCursor::Default;
    return true;
}

bool TVazud::MouseUp(bool Focused, int X, int Y)
{
    // The end positions are recorded only for a release inside a focused control, but the drag
    // flags are cleared in either case.
    const bool passOn = Focused && Inside(X, Y);
    if (passOn) {
        FMouseDistance = FMouseMovement;
        FImageMouseEnd = ImageCoordinates(QPoint(X, Y));
        FMouseEnd = QPoint(X, Y);
    }
    ClearDragFlags();
    return passOn;
}

void TVazud::ResetMouse()
{
    // Clears the drag bookkeeping only; the image offset and the composite-pixel positions stay.
    FMouseStart = FMouseDistance = FMouseMovement = FMouseEnd = QPoint(0, 0);
}

void TVazud::RenderAutosize(int W, int H)
{
    SetSize(W, H);
    // SetSize returns early when the size is unchanged, which would leave an earlier zoom in
    // place, so the image size is set here as well.
    FImageWidth = W;
    FImageHeight = H;
}

void TVazud::RenderResizeLayers(int W, int H)
{
    // Pictures that already have the size are not touched. The control's own size, FTemp and the
    // view stay as they are.
    for (auto &layer : FLayers)
        if (layer->Width() != W || layer->Height() != H)
            layer->SetSize(W, H);
    if (FBitmap.Width() != W || FBitmap.Height() != H)
        FBitmap.SetSize(W, H);
}

} // namespace sporalyx
