// TVazud: a stack of pictures shown as one image. Each layer covers the layers below it except where it
// holds its transparent colour; the composite is shown at an adjustable size and offset (fit, 1:1, drag).
// This is the control's logic without a window: a widget paints Bitmap() and forwards the mouse here.
#pragma once

#include "imaging/vazud_bitmap.h"

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

namespace sporalyx
{

// The composite of the visible layers in index order: a layer's pixel that differs from the transparent
// pixel word (compared as the whole word, reserved byte included) covers what lies below; a monochrome
// layer contributes its grey low byte spread into blue, green and red. Pixels that no visible layer
// covers take the background colour Color, and so does the whole picture when no layer is visible.
// Layers whose size differs from Dst are laid at its top-left corner and cut to it.
void ComposeLayers(
    TVazudBitmap &Dst, const std::vector<const TVazudBitmap *> &Layers, TColor Color, TColor TransColor);

// Which mouse button and keys a press or move carries.
struct TVazudMouse {
    bool Left = false;
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
};

enum class TVazudCursor { Default, Cross, Hand };

class TVazud : public TVazudParent
{
public:
    static constexpr TColor DefaultTransColor = 0x02000000;

    TVazud();
    ~TVazud() override;
    TVazud(const TVazud &) = delete;
    TVazud &operator=(const TVazud &) = delete;

    // ---- Layers -------------------------------------------------------------------------------------
    int LayerCount() const { return int(FLayers.size()); }
    // Below 1 counts as 1. Surplus layers go from the top; new ones take the control's size, float colour
    // setting, pen, brush and font, the background colour as layer 0 and the transparent colour above.
    void SetLayerCount(int Value);
    // The layer itself (owned by the control); nullptr outside 0..LayerCount-1.
    TVazudBitmap *Layers(int Idx);
    // The layer copies Value.
    void SetLayer(int Idx, const TVazudBitmap *Value);
    // Swaps the contents of two pictures through the control's work picture.
    void Exchange(TVazudBitmap *L1, TVazudBitmap *L2);

    // The composite picture, as Compose() made it last.
    TVazudBitmap &Bitmap() { return FBitmap; }
    const TVazudBitmap &Bitmap() const { return FBitmap; }
    void SetBitmap(const TVazudBitmap *Value);
    // Merges the visible layers into Bitmap() (see ComposeLayers).
    void Compose();

    // ---- Size and view ------------------------------------------------------------------------------
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // A new size clears the composite, the work picture and every layer, and becomes the image size.
    void SetWidth(int Value);
    void SetHeight(int Value);
    void SetSize(int W, int H);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TColor TransparentColor() const { return FTransColor; }
    void SetTransparentColor(TColor Value) { FTransColor = Value; }
    bool NoFloatColors() const { return FNoFloatColors; }
    void SetNoFloatColors(bool Value) { FNoFloatColors = Value; }
    QFont &Font() { return FFont; }
    QPen &Pen() { return FPen; }
    QBrush &Brush() { return FBrush; }

    int ImageWidth() const { return FImageWidth; }
    int ImageHeight() const { return FImageHeight; }
    void SetImageWidth(int Value);
    void SetImageHeight(int Value);
    QPoint ImageOffset() const { return FImageOffset; }
    void SetImageOffset(QPoint Value);
    // Where the image is shown in the control.
    QRect ImageRect() const { return QRect(FImageOffset, QSize(FImageWidth, FImageHeight)); }
    // Shrinks the image to fit the control with a 4-pixel border (never enlarges) and centres it.
    void FitImage();
    // Composite-picture pixel under control point P.
    QPoint ImageCoordinates(QPoint P) const;

    bool AllowDragImage() const { return FAllowDragImage; }
    void SetAllowDragImage(bool Value) { FAllowDragImage = Value; }
    bool AllowResizeImage() const { return FAllowResizeImage; }
    void SetAllowResizeImage(bool Value) { FAllowResizeImage = Value; }

    // ---- Painting -----------------------------------------------------------------------------------
    void BeginUpdate() { FDeferPaint = true; }
    void EndUpdate();
    bool Updating() const { return FDeferPaint; }
    // Asks the window to repaint (the widget sets it); not called while painting is suspended.
    std::function<void()> OnRepaint;
    void Repaint();
    // The bands of the control around the shown image that the background colour fills; the whole
    // control when the image lies wholly outside it.
    std::vector<QRect> BackgroundBands() const;

    // ---- Mouse --------------------------------------------------------------------------------------
    // Each returns whether the event goes on to the normal handling (OnMouseDown and the like).
    bool MouseDown(TVazudMouse M, int X, int Y);
    bool MouseMove(TVazudMouse M, bool Focused, int X, int Y);
    bool MouseUp(bool Focused, int X, int Y);
    void ResetMouse();
    TVazudCursor Cursor() const { return FCursor; }
    bool Dragging() const { return FDragging; }
    bool DraggingImage() const { return FDragImage; }
    QPoint MouseStart() const { return FMouseStart; }
    QPoint MouseMovement() const { return FMouseMovement; }
    QPoint MouseDistance() const { return FMouseDistance; }
    QPoint MouseEnd() const { return FMouseEnd; }
    QPoint ImageMouseStart() const { return FImageMouseStart; }
    QPoint ImageMousePos() const { return FImageMousePos; }
    QPoint ImageMouseEnd() const { return FImageMouseEnd; }

    // TVazudParent: a layer that renders with Autosize resizes the control; otherwise layers follow it.
    void RenderAutosize(int W, int H) override;
    void RenderResizeLayers(int W, int H) override;

private:
    std::unique_ptr<TVazudBitmap> NewLayer(int Index) const;
    bool Inside(int X, int Y) const { return X >= 0 && Y >= 0 && X < FWidth && Y < FHeight; }
    void ClearDragFlags();

    bool FAllowDragImage = true;
    bool FAllowResizeImage = true;
    TVazudBitmap FBitmap;
    TColor FColor = 0x00FFFFFF;
    TVazudBitmap FTemp;
    bool FDeferPaint = false;
    bool FDragging = false;
    bool FDragImage = false;
    int FHeight = 100;
    int FWidth = 100;
    int FImageWidth = 100;
    int FImageHeight = 100;
    QPoint FImageMouseStart, FImageMousePos, FImageMouseEnd;
    QPoint FImageOffset;
    TVazudBitmapArray FLayers;
    QPoint FMouseStart, FMouseMovement, FMouseDistance, FMouseEnd;
    bool FNoFloatColors = false;
    TColor FTransColor = DefaultTransColor;
    TVazudCursor FCursor = TVazudCursor::Default;
    QPen FPen;
    QBrush FBrush;
    QFont FFont;
};

} // namespace sporalyx
