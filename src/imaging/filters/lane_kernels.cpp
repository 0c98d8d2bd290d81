#include "imaging/filters/lane_kernels.h"

#include "imaging/filters/filter_support.h"

#include <cstring>

// Every instruction set gets its own copy of the kernels from one body: GCC vector types lower to the
// widest registers the copy's target allows. Only exact integer operations are used.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace sporalyx::filters_detail
{

#if SPX_X86_DISPATCH

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
namespace avx2
{
typedef std::uint32_t V __attribute__((vector_size(32)));
#include "imaging/filters/lane_kernels_body.h"
} // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("sse4.2,ssse3,popcnt")
namespace sse4
{
typedef std::uint32_t V __attribute__((vector_size(16)));
#include "imaging/filters/lane_kernels_body.h"
} // namespace sse4
#pragma GCC pop_options

TDespeckleRow DespeckleRowKernel()
{
    if (HasAvx2())
        return avx2::DespeckleRowBody;
    if (HasSse4())
        return sse4::DespeckleRowBody;
    return nullptr;
}

#elif defined(__aarch64__)

namespace neon
{
typedef std::uint32_t V __attribute__((vector_size(16)));
#include "imaging/filters/lane_kernels_body.h"
} // namespace neon

TDespeckleRow DespeckleRowKernel()
{
    return neon::DespeckleRowBody;
}

#else

TDespeckleRow DespeckleRowKernel()
{
    return nullptr;
}

#endif

} // namespace sporalyx::filters_detail

#pragma GCC diagnostic pop
