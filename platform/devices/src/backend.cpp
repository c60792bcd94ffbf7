#include "vuridevices/backend.h"

#include <mutex>

#include "vuridevices/sim.h"

namespace vuridev {

namespace {

std::mutex g_mutex;
std::unique_ptr<DeviceBackend> g_backend;

std::unique_ptr<DeviceBackend> backendFromEnvironment()
{
    const QString path = qEnvironmentVariable("VURI_DEVICE_SIM");
    if (!path.isEmpty()) {
        QString error;
        if (auto sim = sim::SimBackend::fromFile(path, &error)) {
            // Devices can be unplugged and plugged back while the program runs.
            if (!sim->openControlChannel(sim::SimBackend::defaultControlPath(), &error))
                qWarning("device simulator control: %s; hot plug by hand is off", qPrintable(error));
            return sim;
        }
        qWarning("VURI_DEVICE_SIM: %s; continuing without devices", qPrintable(error));
    }
    // No hardware backend on this platform yet: a world without devices.
    return std::make_unique<sim::SimBackend>();
}

}  // namespace

DeviceBackend &deviceBackend()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_backend)
        g_backend = backendFromEnvironment();
    return *g_backend;
}

void setDeviceBackend(std::unique_ptr<DeviceBackend> backend)
{
    std::unique_ptr<DeviceBackend> previous;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        previous = std::exchange(g_backend, std::move(backend));
    }
    // Destroyed outside the lock: its destructor may wait for its own threads.
}

}  // namespace vuridev
