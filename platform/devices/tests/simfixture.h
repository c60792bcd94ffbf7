// A simulated world loaded from the shipped sample file, with a journal in a
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "vuridevices/sim.h"

namespace vuridev::test {

inline QString samplePath() { return QStringLiteral(VURI_SAMPLE_DEVICES); }

// Runs the event loop until `done` holds or `ms` pass.
template <typename Pred>
bool waitFor(Pred done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A four-byte GET_CUR of one control of a camera's VideoControl interface.
inline UsbResult getCur(UsbDevice &camera, int unit, int selector)
{
    std::unique_ptr<UsbInterface> control = camera.findInterface(uvc::kVideoClass, uvc::kVideoControlSubclass);
    if (!control)
        return UsbResult::NoDevice;
    QByteArray data(4, '\0');
    UsbControlRequest r;
    r.requestType = uvc::kRequestTypeGet;
    r.request = uvc::GET_CUR;
    r.value = uint16_t(selector << 8);
    r.index = uint16_t(unit << 8 | control->number());
    r.length = uint16_t(data.size());
    r.data = data.data();
    return control->controlRequest(r);
}

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        sim = sim::SimBackend::fromFile(samplePath(), &error);
        ASSERT_TRUE(sim) << error.toStdString();
        ASSERT_TRUE(sim->setJournalPath(journalPath(), &error)) << error.toStdString();
    }

    QString journalPath() const { return dir.filePath("journal.txt"); }
    QStringList journalLines() const
    {
        QFile file(journalPath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    std::unique_ptr<sim::SimBackend> sim;
};

}  // namespace vuridev::test
