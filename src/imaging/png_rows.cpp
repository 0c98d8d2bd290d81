#include "imaging/png_rows.h"

#include "imaging/picture_files.h"

#include <QFile>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace sporalyx
{

// Everything a call that libpng may leave by longjmp changes lives here, so that it is valid after the
// jump.
struct TPngRows::TState {
    std::FILE *File = nullptr;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    char Message[256] = {};
    int Width = 0, Height = 0, Next = 0;
    bool TooLarge = false;
    bool Streamable = false;
};

namespace
{

extern "C" void StackPngError(png_structp Png, png_const_charp Message)
{
    auto *state = static_cast<TPngRows::TState *>(png_get_error_ptr(Png));
    std::snprintf(state->Message, sizeof state->Message, "%s", Message);
    png_longjmp(Png, 1);
}

extern "C" void StackPngWarning(png_structp, png_const_charp) { }

// No local with a destructor may live in these two functions: longjmp returns into them.
bool PngOpen(TPngRows::TState *S)
{
    S->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, S, StackPngError, StackPngWarning);
    if (!S->Png) {
        std::strcpy(S->Message, "out of memory");
        return false;
    }
    S->Info = png_create_info_struct(S->Png);
    if (!S->Info) {
        std::strcpy(S->Message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(S->Png)))
        return false;
    png_init_io(S->Png, S->File);
    png_read_info(S->Png, S->Info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(S->Png, S->Info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    if (!PictureSizeAllowed(w, h)) {
        S->TooLarge = true;
        return false;
    }
    S->Width = int(w);
    S->Height = int(h);
    // Interlaced rows come in seven passes over the whole picture: such a picture is loaded whole. So is
    // a grey or RGB picture with a transparent colour, whose transparent pixels the loader makes black.
    S->Streamable = interlace == PNG_INTERLACE_NONE
        && (colour == PNG_COLOR_TYPE_PALETTE || !png_get_valid(S->Png, S->Info, PNG_INFO_tRNS));
    if (!S->Streamable)
        return true;
    // As the picture loader gives them: palette and grey expanded, 16-bit samples scaled to 8 bits
    // rounded (v * 255 / 65535), alpha and a palette's transparency dropped with the colours kept as
    // they are (the loader's opaque picture keeps them too).
    png_set_expand(S->Png);
    if (depth == 16)
        png_set_scale_16(S->Png);
    png_set_strip_alpha(S->Png);
    png_set_gray_to_rgb(S->Png);
    png_set_bgr(S->Png);
    png_set_filler(S->Png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(S->Png, S->Info);
    if (png_get_rowbytes(S->Png, S->Info) != png_size_t(w) * 4) {
        std::strcpy(S->Message, "unexpected row layout");
        return false;
    }
    return true;
}

bool PngRead(TPngRows::TState *S, std::uint32_t *const *Rows, int Count)
{
    if (setjmp(png_jmpbuf(S->Png)))
        return false;
    for (int i = 0; i < Count; ++i, ++S->Next)
        png_read_row(S->Png, reinterpret_cast<png_bytep>(Rows[i]), nullptr);
    // The end of the file is read too, so that a picture cut off after its last row is refused.
    if (S->Next == S->Height)
        png_read_end(S->Png, nullptr);
    return true;
}

} // namespace

TPngRows::TPngRows()
    : FState(std::make_unique<TState>())
{
}

TPngRows::~TPngRows()
{
    if (FState->Png)
        png_destroy_read_struct(&FState->Png, FState->Info ? &FState->Info : nullptr, nullptr);
    if (FState->File)
        std::fclose(FState->File);
}

TPngRows::TOpen TPngRows::Open(const QString &FileName)
{
    FState->File = std::fopen(QFile::encodeName(FileName).constData(), "rb");
    if (!FState->File) {
        FProblem = QString::fromLocal8Bit(std::strerror(errno));
        return Failed;
    }
    if (!PngOpen(FState.get())) {
        FProblem = FState->TooLarge ? TooLargeReason() : QString::fromLocal8Bit(FState->Message);
        return Failed;
    }
    return FState->Streamable ? Opened : NotStreamable;
}

int TPngRows::Width() const
{
    return FState->Width;
}

int TPngRows::Height() const
{
    return FState->Height;
}

bool TPngRows::Read(std::uint32_t *const *Rows, int Count)
{
    if (FState->Next + Count > FState->Height) {
        FProblem = QStringLiteral("the picture data ends early");
        return false;
    }
    if (PngRead(FState.get(), Rows, Count))
        return true;
    FProblem = QString::fromLocal8Bit(FState->Message);
    return false;
}

} // namespace sporalyx
