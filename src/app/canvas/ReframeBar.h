#pragma once
#include "project/Layouts.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace sk {

// The small bar over the camera being reframed: zoom out, the zoom in percent, zoom in, reset
// and done. Its buttons commit at once: every click is one final framing.
class ReframeBar : public QWidget {
    Q_OBJECT
public:
    explicit ReframeBar(QWidget* parent = nullptr);

    // The person and the framing the editor holds for them now; the callbacks of the canvas.
    void set(const QString& id, const Framing& framing,
             std::function<void(const QString&, const Framing&, bool)> onFrame,
             std::function<void(const std::optional<QString>&)> onSelect);
    const QString& id() const { return id_; }

    QToolButton* zoomOutButton() const { return out_; }
    QToolButton* zoomInButton() const { return in_; }
    QToolButton* resetButton() const { return reset_; }
    QToolButton* doneButton() const { return done_; }
    QLabel* zoomLabel() const { return zoom_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void frame(const Framing& f);
    // Tints the symbols and the zoom text for the window's appearance.
    void applyLook();
    bool lookDark_ = true;
    bool lookSet_ = false;

    QString id_;
    Framing f_;
    std::function<void(const QString&, const Framing&, bool)> onFrame_;
    std::function<void(const std::optional<QString>&)> onSelect_;
    QToolButton* out_;
    QLabel* zoom_;
    QToolButton* in_;
    QToolButton* reset_;
    QToolButton* done_;
};

} // namespace sk
