#pragma once

// A simulated device world with the maker's PTZ cameras as the service sees
// them: the UVC absolute pan/tilt and zoom controls, the extension units of
// the relative moves and of the ratio command, and the HID zoom options.

#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace servicetest {

// pan/tilt raw values span -612000..612000 and -108000..324000 (degrees
// -169..169 and -30..90 after the layer's conversion).
inline QJsonObject cameraDevice(int n, const QString &serial, int panRaw = 0)
{
    const QString text = QStringLiteral(R"({
      "id": "cam%1", "kind": "camera", "productId": %2, "locationId": "0x%3",
      "serialNumber": "%4", "name": "Vuri RH66 %1", "manufacturer": "Vuri",
      "formats": [{"width": 1920, "height": 1080, "subtype": "dmb1", "fps": 5}],
      "uvc": {"interface": 0, "controls": [
        {"unit": 1, "selector": 13, "size": 8, "fieldSize": 4, "min": [-612000, -108000],
         "max": [612000, 324000], "cur": [%5, 0], "role": ["pan", "tilt"]},
        {"unit": 1, "selector": 11, "size": 4, "min": 100, "max": 1200, "cur": 100, "role": "zoom"},
        {"unit": 5, "selector": 27, "size": 4, "cur": "00000000"},
        {"unit": 5, "selector": 28, "size": 3, "cur": "000000"},
        {"unit": 9, "selector": 5, "size": 16, "cur": "00000000000000000000000000000000"}]},
      "hid": {"product": "Vuri RH66 %1", "options": {"ptz_z_ratio_s": 25, "ptz_z_ratio": 25}}
    })")
                             .arg(n)
                             .arg(2850 + n)
                             .arg(QStringLiteral("1") + QString::number(n) + QStringLiteral("200000"))
                             .arg(serial)
                             .arg(panRaw);
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Installs an empty simulated world as the process's device world and
// returns it; the world stays owned by the device layer.
inline vuridev::sim::SimBackend *installWorld()
{
    auto world = std::make_unique<vuridev::sim::SimBackend>();
    vuridev::sim::SimBackend *raw = world.get();
    vuridev::setDeviceBackend(std::move(world));
    return raw;
}

} // namespace servicetest
