/*
 * Builds the name filter for the kind asked for, and runs the choice through
 * ShotLogic::placeBrandFile to turn it into a path the project can keep.
 */
#include "editor/BrandPicker.h"
#include "editor/ShotLogic.h"
#include "media/Probe.h"
#include "document/Alerts.h"
#include <QFileDialog>
#include <QObject>

namespace sk {

QString chooseBrandFileDialog(QWidget* parent, std::optional<bool> video)
{
    QString filter;
    if (!video) filter = QObject::tr("Pictures and movies (*.png *.jpg *.jpeg *.heic *.tiff *.webp *.gif %1)").arg(media::movieFilter());
    else if (*video) filter = QObject::tr("Movies (%1)").arg(media::movieFilter());
    else filter = QObject::tr("Pictures (*.png *.jpg *.jpeg *.heic *.tiff *.webp *.gif)");
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

std::optional<QString> pickBrandFile(QWidget* parent, const std::optional<QString>& projectFolder, const ChooseFile& choose,
                                     std::optional<bool> video)
{
    if (!projectFolder) return std::nullopt;
    // An empty `choose` counts as a cancelled choice; calling an empty std::function would throw.
    const QString chosen = choose ? choose(parent, video) : QString();
    if (chosen.isEmpty()) return std::nullopt;
    const ShotLogic::Placed placed = ShotLogic::placeBrandFile(*projectFolder, chosen);
    // No path means the file was not placed; placed.error then holds the text the alert shows.
    if (!placed.path) {
        alert(parent, placed.error);
        return std::nullopt;
    }
    return placed.path;
}

} // namespace sk
