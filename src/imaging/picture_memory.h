// How the process allocates picture-sized memory: every block of a megabyte and more gets pages of its
// own, which go back to the system as soon as the block is freed. Left to itself the C library raises
// this limit after the first such block is freed, and later pictures then sit inside its heap, which
// keeps their pages after the picture size or the camera's mode goes down.
#pragma once

#include <malloc.h>

namespace sporalyx
{

inline void UseOwnPagesForPictures()
{
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

} // namespace sporalyx
