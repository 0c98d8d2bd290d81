// Small GStreamer helpers: one-time initialisation and owning pointers for objects and caps.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace sporalyx
{

// Initialises GStreamer once per process; false when it cannot be.
bool EnsureGstInit();

struct TGstObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};
struct TGstCapsUnref {
    void operator()(GstCaps *caps) const
    {
        if (caps)
            gst_caps_unref(caps);
    }
};
template <typename T> using TGstPtr = std::unique_ptr<T, TGstObjectUnref>;
using TCapsPtr = std::unique_ptr<GstCaps, TGstCapsUnref>;

// Sets an element to `state` and waits up to `timeoutMs` for it; false on failure or time-out.
bool SetStateAndWait(GstElement *element, GstState state, int timeoutMs);

} // namespace sporalyx
