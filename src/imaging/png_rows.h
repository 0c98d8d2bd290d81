// PNG pictures read row by row through libpng, for work that needs a few rows of many pictures at once
// (focus stacking): grey, palette and RGB pictures of any bit depth, with or without an alpha channel
// or a palette's transparency, but not interlaced and without a transparent grey or RGB colour, come
// out as 32-bit B,G,R,0xFF words, the same pixels as the picture loader gives.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace sporalyx
{

class TPngRows
{
public:
    enum TOpen {
        Opened, // rows can be read
        NotStreamable, // a valid PNG of another kind (interlaced, a transparent colour): load it whole
        Failed, // Problem says why
    };

    TPngRows();
    ~TPngRows();
    TPngRows(const TPngRows &) = delete;
    TPngRows &operator=(const TPngRows &) = delete;

    TOpen Open(const QString &FileName);
    int Width() const;
    int Height() const;
    // The next Count rows; false when the data is damaged or ends early (Problem says why).
    bool Read(std::uint32_t *const *Rows, int Count);
    const QString &Problem() const { return FProblem; }

    struct TState;

private:
    std::unique_ptr<TState> FState;
    QString FProblem;
};

} // namespace sporalyx
