#pragma once
#include <QJsonObject>
#include <QString>
#include <optional>

namespace sk::CameraFX {

// One person's camera-effect settings, as stored under the edit's "fx" → person id.
struct Settings {
    QString bg = QStringLiteral("none"); // "none", "blur", "mono", "color" or "image"
    double blur = 0.5;
    QString color = QStringLiteral("#17142a");
    std::optional<QString> image;        // the replacement picture; never an empty string
    double light = 0;
    double exposure = 0;
    double warmth = 0;
    double smooth = 0;
    double edge = 0.35;
    bool best = false;

    Settings() = default;
    // Reads a stored "fx" row leniently: a missing key takes its default, a value of the
    // wrong type reads as 0 / false / the default string. No row gives the defaults.
    explicit Settings(const std::optional<QJsonObject>& row);

    // The dictionary form stored under "fx": every field, "image" only when a picture is set.
    QJsonObject json() const;

    bool operator==(const Settings&) const = default;
};

} // namespace sk::CameraFX
