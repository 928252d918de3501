#pragma once
#include "project/Edit.h"
#include "editor/BrandPicker.h"
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace sk {

class Editor;
class FramingPad;
class InspectorGroup;
class ScrubField;

// The inspector of the shot at the playhead: a header ("Shot", its start and length) and six
// foldable groups — who's where, look and background, the transition into the shot, framing,
// camera effects and the shot actions. Every change is one named step through the editor; a
// drag in a control is live steps and one commit. It is handed the editor and follows it: the
// document, the editor state and the shot under the playhead.
class ShotInspector : public QWidget {
    Q_OBJECT
public:
    explicit ShotInspector(Editor* view, QWidget* parent = nullptr);

    // The shot shown: the one at the playhead, none without shots.
    std::optional<Shot> shot() const;
    // Where place changes apply: "shot" (the whole shot) or "here" (from the playhead on).
    QString slotScope() const;
    void setSlotScope(const QString& scope);

    // Builds the content again from the editor (it also follows the editor by itself).
    void rebuild();
    InspectorGroup* group(const QString& id) const;
    // The places of the who's-where miniature, in place order.
    QList<QWidget*> placeWidgets() const;
    FramingPad* framingPad() const { return pad_; }

    // Chooses a file for the brand folder: movies, pictures or both (none); the chosen path or
    // empty. A file dialog by default; tests replace it.
    ChooseFile chooseFile;
    // Opens the camera-effects sheet for a person (the editor's sheet; tests replace it).
    std::function<void(const QString& pid)> openEffects;
    // Places a chosen file in the project's brand folder and gives its relative path; none when
    // the project has no folder, the choice is cancelled or the copy fails (which is reported).
    std::optional<QString> pickBrandFile(std::optional<bool> video);

signals:
    void rebuilt();

private:
    void follow();
    void scheduleRebuild();
    void updateLive();
    void settle();
    bool followCutsInPlace();
    QWidget* headerRow(const Edit& edit, const Shot& shot);
    QWidget* peopleContent(const Edit& edit, const Shot& shot);
    QWidget* lookContent(const Edit& edit, const Shot& shot);
    QWidget* transitionContent(const Edit& edit, const Shot& shot);
    QWidget* framingContent(const Edit& edit, const Shot& shot);
    InspectorGroup* fxGroup(const Edit& edit);
    QWidget* actionsContent(const Shot& shot);
    void change(const QString& name, const std::function<void(Edit&)>& body);

    QPointer<Editor> view_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    QString shownShot_;
    // What the content was built from: the project, and the shots of "Coming up" with their
    // rows. A change of the kept pieces alone moves only the times shown.
    QJsonObject shownJson_;
    QStringList comingIds_;
    QList<QWidget*> comingRows_;
    QLabel* headerLabel_ = nullptr;
    bool fineTuneOpen_ = false;
    bool rebuildPending_ = false;
    bool fullPending_ = false;
    bool dragInProgress_ = false;  // a place is being dragged
    QList<ScrubField*> lookFields_;
    QList<QString> lookKeys_;
    ScrubField* zoom_ = nullptr;
    FramingPad* pad_ = nullptr;
    QList<QWidget*> places_;

    friend class PlaceTile;
};

} // namespace sk
