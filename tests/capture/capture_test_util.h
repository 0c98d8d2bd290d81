// Helpers for capture tests: spinning the event loop until a condition holds, and a control
// connected to the simulated microscope with its capture files in a temporary folder.
#pragma once

#include "capture/dx_video_capture.h"
#include "capture/sim/simulated_microscope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace sporalyx::test
{

// Generous: the whole suite also runs under AddressSanitizer on a busy machine.
constexpr int WaitTimeoutMs = 30000;

inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = WaitTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

inline int SimulatedModeIndex(TDXVideoCapture &cap, const QString &text)
{
    for (int i = 0; i < cap.VCapModeCount(); ++i)
        if (VCapModeToText(cap.GetVCapModes(i)) == text)
            return i;
    return -1;
}

class SimulatedCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SimulatedMicroscope().Reset();
        SimulatedMicroscope().SetFocusDriftUm(0);
        SetSimulatedEnabled(true);
        ASSERT_TRUE(Dir.isValid());
        Cap = std::make_unique<TDXVideoCapture>();
        Cap->CaptureFileName = Dir.filePath(QStringLiteral("capture.avi"));
        Cap->TempCaptureFileName = Cap->CaptureFileName;
        Cap->SetFrameRate(5);
        Cap->SetMessageHandler([this](const QString &, const QString &text) {
            Messages << text;
        });
    }

    void TearDown() override
    {
        Cap.reset();
        SimulatedMicroscope().Reset();
        SetSimulatedEnabled(false);
    }

    // Opens the simulated microscope without preview, then sets the mode of that text.
    void OpenSimulated(const QString &modeText)
    {
        Cap->Init();
        Cap->WantPreview = false;
        ASSERT_TRUE(Cap->ChooseDevices(QStringLiteral("Simulated Microscope"), false));
        const int index = SimulatedModeIndex(*Cap, modeText);
        ASSERT_GE(index, 0) << qPrintable(modeText);
        ASSERT_TRUE(Cap->SetVCapMode(index));
        Cap->WantPreview = true;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TDXVideoCapture> Cap;
    QStringList Messages;
};

} // namespace sporalyx::test
