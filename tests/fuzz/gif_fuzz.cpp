// Any bytes as a GIF file through the picture loader.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    sporalyx::fuzz::FuzzPictureFile(QStringLiteral("picture.gif"), Data, Size);
    return 0;
}
