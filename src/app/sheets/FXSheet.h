#pragma once
// The camera-effects sheet: one person's background and light, judged on a still split into
// before and after, and the footer that applies them to the whole recording. It owns no
// document access: everything goes through the host's functions (`Host`), so every change is
// one live step of the editor and Done, Esc or closing the window ends the gesture as one
// "Camera effects" step.
#include "effects/CameraFXSettings.h"
#include "project/ProjectDocument.h"
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QHBoxLayout;
class QTimer;

namespace sk {

class ColourField;
class FXJobs;
class ScrubField;

class Editor;
// Opens the camera-effects sheet of an editor on a person (see Editor::openEffects).
void openEffectsSheet(Editor* ed, const QString& pid);

class FXSheet : public QDialog {
    Q_OBJECT
public:
    struct Host {
        QList<ProjectDocument::Person> people;                    // offered as chips
        std::function<std::optional<QString>(const QString&)> recording; // the file as recorded
        std::function<double(const QString&)> startAt, length;
        std::optional<QString> folder;
        std::function<CameraFX::Settings(const QString&)> settings;
        std::function<void(const QString&, const CameraFX::Settings&)> set;
        FXJobs* jobs = nullptr;
        std::function<void(const ProjectDocument::Person&)> apply;
        std::function<std::optional<QString>()> pickPicture;
        std::function<void()> close;                              // commit and close
        // Why background effects cannot work on this computer (the person-segmentation model
        // missing or unreadable); empty when they can.
        std::function<QString()> modelStatus;
    };
    FXSheet(QWidget* parent, Host host, const QString& pid);
    ~FXSheet() override;

    const QString& pid() const { return pid_; }
    double frameTime() const { return t_; }
    double split() const { return split_; }
    void setSplit(double s);
    void choosePerson(const QString& pid);
    // The tile action: background x, asking for a picture only when "image" has none.
    void chooseBackground(const QString& x);
    void preset(const QString& name);
    void reset();
    // Writes one field of the current settings (read afresh), as every control does.
    void write(const std::function<void(CameraFX::Settings&)>& field);
    // The still as last made (before, after); none while none is made.
    const std::optional<std::pair<QImage, QImage>>& still() const { return still_; }
    QString footerText() const;
    // The people offered as chips, following the project while the sheet is open.
    void setPeople(const QList<ProjectDocument::Person>& people);
    const QList<ProjectDocument::Person>& people() const { return host_.people; }
    // The note that background effects need the segmentation model; empty while none shows.
    QString modelNote() const;
    // Brings every control in line with the settings and the jobs.
    void refresh();

public slots:
    void done(int r) override; // Done, Return, Esc and the close button all end the gesture

private:
    class Picture;
    struct Row;
    void buildControls(QWidget* column);
    void buildChips();
    void scheduleStill();
    void makeStill();

    Host host_;
    QString pid_;
    double t_ = -1, split_ = 0.5;
    bool busy_ = false;
    std::optional<std::pair<QImage, QImage>> still_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QTimer* rest_ = nullptr;
    QString key_;
    bool closing_ = false;

    Picture* picture_ = nullptr;
    QHBoxLayout* chips_ = nullptr;
    ScrubField* frame_ = nullptr;
    std::vector<QAbstractButton*> tiles_;
    std::vector<std::unique_ptr<Row>> rows_;
    QWidget* pictureRow_ = nullptr;
    QLabel* pictureName_ = nullptr;
    QCheckBox* best_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QLabel* footerIcon_ = nullptr;
    QLabel* footer_ = nullptr;
    QLabel* modelNote_ = nullptr;
    ColourField* colour_ = nullptr;
    QProgressBar* footerBar_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QLabel* failure_ = nullptr;
};

} // namespace sk
