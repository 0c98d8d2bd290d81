// Capture benchmarks: the streaming thread's cost per frame (one copy under the grabber's lock),
// the latency from a frame's arrival to Grabbed on the user-interface thread, and the simulated
// microscope's frame generation.
#include "capture/dx_video_capture.h"
#include "capture/sample_grabber_cb.h"
#include "capture/sim/simulated_microscope.h"
#include "capture/sim/simulated_slide.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <vector>

#include <benchmark/benchmark.h>

namespace sporalyx
{
namespace
{

// The benchmark thread plays the streaming thread and hands one prepared frame to BufferCB again
// and again. The frame is allocated and filled before the loop, so that cost stays out of the
// figure.
void BM_GrabCopy(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    TFrameLayout layout;
    layout.Width = w;
    layout.Height = h;
    // Rows are padded up to a multiple of 4 bytes: a width of 1281 gives 3843 bytes of pixels and
    // a stride of 3844. Both registered widths come out even, at 3840 and 7776.
    layout.Stride = (w * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> frame(std::size_t(layout.Stride) * std::size_t(h), 0x5a);
    TSampleGrabberCB grabber(nullptr);
    grabber.GrabbingEnabled = true;
    for (auto _ : state) {
        grabber.BufferCB(0, frame.data(), frame.size(), layout, nullptr);
        benchmark::DoNotOptimize(grabber.Buffer.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.size()));
}
BENCHMARK(BM_GrabCopy)->Args({ 1280, 960 })->Args({ 2592, 1944 })->Unit(benchmark::kMicrosecond);

void BM_GrabLatency(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    SetSimulatedEnabled(true);
    SimulatedMicroscope().Reset();
    QTemporaryDir dir;
    TDXVideoCapture cap;
    cap.CaptureFileName = dir.filePath(QStringLiteral("bench.avi"));
    cap.WantCapture = false;
    cap.WantPreview = false;
    cap.SetFrameRate(30);
    cap.Init();
    cap.ChooseDevices(QStringLiteral("Simulated Microscope"), false);
    // A mode must match in width, height and 24-bit depth; the last match wins, and -1 left over
    // means the device offers none, which skips the benchmark.
    int mode = -1;
    for (int i = 0; i < cap.VCapModeCount(); ++i)
        if (cap.GetVCapModes(i).Width == w && cap.GetVCapModes(i).Height == h
            && cap.GetVCapModes(i).BitCount == 24)
            mode = i;
    cap.WantPreview = true; // the grabber sits in the preview branch
    if (mode < 0 || !cap.SetVCapMode(mode) || !cap.StartPreview()) {
        state.SkipWithError("simulated microscope not available");
        return;
    }
    std::int64_t latencyNs = -1;
    // The stamp is taken inside the callback, so the wait for the device's next frame and the
    // polling after the callback are not part of the latency.
    cap.OnFrameGrabbed = [&](TDXVideoCapture &, const TGrabbedFrame &f) {
        latencyNs = SteadyClockNs() - f.ArrivalNs;
    };
    for (auto _ : state) {
        // Back to -1 before each grab, so that a frame which fails to arrive is noticed below and
        // the previous latency is not reported twice.
        latencyNs = -1;
        cap.CaptureFrameStart();
        QElapsedTimer timer;
        timer.start();
        // This loop is what runs the event loop here: without processEvents nothing queued for
        // this thread would be delivered. It gives up after 10 seconds.
        while (!cap.Grabbed() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        cap.CaptureFrameStop();
        if (latencyNs < 0) {
            state.SkipWithError("no frame arrived");
            break;
        }
        // Google Benchmark takes manual times in seconds: 250000 ns becomes 0.00025 and is shown
        // as 250 microseconds.
        state.SetIterationTime(double(latencyNs) * 1e-9);
    }
    cap.StopPreview();
    SetSimulatedEnabled(false);
}
// The count is fixed because the library would otherwise choose it from the short manual times,
// while each pass really lasts as long as the wait for a frame.
BENCHMARK(BM_GrabLatency)
    ->Args({ 1280, 960 })
    ->Args({ 2592, 1944 })
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

void BM_SimulatedFrame(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    TSimulatedMicroscope microscope;
    TSlideRenderer renderer(microscope.Slide());
    // Three bytes a pixel with no row padding, which has to agree with the stride of w * 3 given
    // to Render.
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 3);
    std::uint64_t frame = 0;
    // Frames as the device makes them at 30 per second, the focal plane drifting slowly.
    for (auto _ : state) {
        renderer.Render(out.data(),
            w * 3,
            w,
            h,
            TSimulatedPixelFormat::BGR24,
            microscope.ExposureAt(double(frame) / 30.0),
            frame);
        ++frame;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SimulatedFrame)->Args({ 1280, 960 })->Unit(benchmark::kMillisecond);

// A change of focus re-renders the noise-free slide: the cost of turning the focus knob.
void BM_SimulatedRefocus(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const TSimulatedSlide slide;
    TSlideRenderer renderer(slide);
    double focus = 8;
    for (auto _ : state) {
        // Focus climbs from 8.25 to 12.25 in quarter steps, then falls back to 8. Two calls in a
        // row thus differ in focus, and a picture kept from the previous call cannot serve the
        // next.
        focus = focus > 12 ? 8 : focus + 0.25;
        benchmark::DoNotOptimize(renderer.Clean(w, h, focus).data());
    }
}
BENCHMARK(BM_SimulatedRefocus)->Args({ 1280, 960 })->Unit(benchmark::kMillisecond);

} // namespace
} // namespace sporalyx
