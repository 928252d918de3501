#pragma once
// The Setup stage: the book list (intro, title card, outro, the project details, the
// conversation and the fade), the selected book's preview and its inspector.
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;
class QBoxLayout;

namespace sk {

class BookPicture;
class Editor;
class Switch;
class TrackPlayer;

class SetupStage : public QWidget {
    Q_OBJECT
public:
    explicit SetupStage(Editor* view, QWidget* parent = nullptr);
    // Follows the project and the selection: values are updated in place; the inspector is
    // built again only when the shape of the selected book changes.
    void refresh();
    BookPicture* picture() const { return picture_; }
    // The preview's own muted player of the selected book's video: it plays the video once
    // from the start and stays on its last picture.
    TrackPlayer* bookPlayer() const { return player_; }
    // The file dialog of "Your video" and the title background (tests replace it).
    std::function<QString(QWidget* parent, std::optional<bool> video)> chooseFile;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    // A change of appearance takes the inks drawn from the palette again (the eye buttons).
    void changeEvent(QEvent* e) override;

private:
    QWidget* listColumn();
    void showPreview();
    void buildInspector();
    QString shapeKey() const;
    std::optional<QString> pickBrandFile(std::optional<bool> video);
    void setBook(const QString& name, const QString& key, const QJsonObject& patch);
    void removeFromBook(const QString& name, const QString& key, const QString& field, const QJsonObject& patch = {});

    QPointer<Editor> ed_;
    BookPicture* picture_ = nullptr;
    TrackPlayer* player_ = nullptr;
    QString playing_;   // the book key and video path the player was started for
    QWidget* inspectorHost_ = nullptr;
    QVBoxLayout* inspectorBox_ = nullptr;
    QPointer<QWidget> inspector_;
    QString builtShape_;
    std::function<void()> updateList_;
    QList<std::function<void()>> updates_;
};

} // namespace sk
