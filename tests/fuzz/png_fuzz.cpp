// Any bytes as a PNG file through the picture loader.
#include "picture_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    sporalyx::fuzz::FuzzPictureFile(QStringLiteral("picture.png"), Data, Size);
    return 0;
}
