// Any bytes as a lens file: read directly and through the load the lens box and the dialogs use.
#include "fuzz_support.h"
#include "measure/cam_file_text.h"
#include "measure/lens_file.h"

using namespace sporalyx;
using sporalyx::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString path = fuzz::ScratchFile(QStringLiteral("lens.cam"), Data, Size);
    TLensData lens;
    QString error;
    if (ReadLensFile(path, lens, error))
        Require(lens.ImageWidth > 0 && lens.ImageHeight > 0, "a lens file gives a positive picture size");
    else
        Require(!error.isEmpty(), "a lens file that cannot be read says why");

    // Takes a bare name and a folder instead of a path, and so relies on lens.cam having been
    // written above; both loads see the same bytes.
    const TLensLoad load = LoadLensFile(QStringLiteral("lens"), fuzz::ScratchDir(), 640, 480);
    if (load.Loaded) {
        Require(load.ImageWidth > 0 && load.ImageHeight > 0, "a loaded lens gives a positive picture size");
        // Comparisons with NaN are false, so NaN fails here as infinity does. A circle factor of 0
        // is accepted, a magnification of 0 is not.
        Require(load.CircleScaleFactor >= 0 && load.CircleScaleFactor < MaxScaleValue
                && load.Magnification > 0 && load.Magnification < MaxScaleValue,
            "a loaded lens measures finite, non-negative sizes");
        // Written as an implication: the size is tested only when AskSize is set.
        Require(!load.AskSize || PictureSizeApplicable(load.ImageWidth, load.ImageHeight),
            "the size question offers only a size the picture views take");
        // The reverse direction: question text may exist only together with AskSize.
        Require(load.AskSize || load.SizeQuestion.isEmpty(), "no size question without a size to ask about");
    }
    return 0;
}
