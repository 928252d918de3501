#pragma once
// Bringing a picture or a movie into the project's brand folder ("media/brand"), for every
// place that asks for one: the shot's background picture, the books' media and the camera
// effects' picture background.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace sk {

// Asks the user for one file: movies only (true), pictures only (false) or both (none). The
// chosen path, or empty when cancelled.
using ChooseFile = std::function<QString(QWidget* parent, std::optional<bool> video)>;
// The desktop's file dialog with the filter for the kind asked for.
QString chooseBrandFileDialog(QWidget* parent, std::optional<bool> video);

// Lets the user choose a file and places it in "media/brand" of the project folder: a file
// already directly there is used where it is, any other is copied under a free name ("bg 2.png"
// beside "bg.png"). Gives the path relative to the project folder. None without a project
// folder or when the choice is cancelled (silently), and when the folder leads outside the
// project or the copy fails, which an alert over `parent` reports.
std::optional<QString> pickBrandFile(QWidget* parent, const std::optional<QString>& projectFolder, const ChooseFile& choose,
                                     std::optional<bool> video);

} // namespace sk
