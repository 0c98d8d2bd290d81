/*
 * Starts GStreamer once per process and turns its asynchronous state changes into waits with a
 * time limit.
 */
#include "capture/gst/gst_util.h"

#include "capture/gst/gst_order.h"

#include <mutex>

namespace sporalyx
{

bool EnsureGstInit()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = gst_init_check(nullptr, nullptr, nullptr);
    });
    return ok;
}

bool SetStateAndWait(GstElement *element, GstState state, int timeoutMs)
{
    if (!element)
        return false;
    const TGstCall call;
    if (gst_element_set_state(element, state) == GST_STATE_CHANGE_FAILURE)
        return false;
    GstState current = GST_STATE_VOID_PENDING;
    // A change still in progress at the time limit returns ASYNC, which reads as false below,
    // although the element may yet reach the state.
    const GstStateChangeReturn ret =
        gst_element_get_state(element, &current, nullptr, GstClockTime(timeoutMs) * GST_MSECOND);
    // A live source reaches PAUSED without preroll (NO_PREROLL); that is success too.
    return ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL;
}

} // namespace sporalyx
