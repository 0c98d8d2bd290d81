// GStreamer orders the program's calls into it and its calls back into the program with locks and
// thread starts that the thread sanitizer cannot see (GStreamer is not built with it). These mark that
// order on one token of our own: a call into GStreamer that starts, stops, feeds or drains its threads
// releases the token before and acquires it after; a callback from a GStreamer thread acquires it on
// entry and releases it on exit. In builds without the thread sanitizer they do nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define SPX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SPX_THREAD_SANITIZER 1
#endif
#endif

#ifdef SPX_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace sporalyx
{

#ifdef SPX_THREAD_SANITIZER
inline char GstOrderToken = 0;
#endif

// Around a call into GStreamer.
struct TGstCall {
#ifdef SPX_THREAD_SANITIZER
    TGstCall()
    {
        __tsan_release(&GstOrderToken);
    }
    ~TGstCall()
    {
        __tsan_acquire(&GstOrderToken);
    }
#else
    TGstCall() { } // user-provided, so that an unused-variable warning does not fire
#endif
    TGstCall(const TGstCall &) = delete;
    TGstCall &operator=(const TGstCall &) = delete;
};

// Around a callback that a GStreamer thread makes.
struct TGstCallback {
#ifdef SPX_THREAD_SANITIZER
    TGstCallback()
    {
        __tsan_acquire(&GstOrderToken);
    }
    ~TGstCallback()
    {
        __tsan_release(&GstOrderToken);
    }
#else
    TGstCallback() { }
#endif
    TGstCallback(const TGstCallback &) = delete;
    TGstCallback &operator=(const TGstCallback &) = delete;
};

} // namespace sporalyx
