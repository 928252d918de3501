#pragma once
// The programme strip: one block per programme part, chapter ticks, the marked clip as a band
// and the playhead. A press or drag seeks the programme there.
#include "setup/SetupLogic.h"
#include <QWidget>
#include <functional>
#include <optional>

namespace sk {

class ProgramStrip : public QWidget {
    Q_OBJECT
public:
    explicit ProgramStrip(QWidget* parent = nullptr);
    void set(const QList<setup::StripPart>& parts, double t, const QList<double>& chapters,
             std::optional<std::pair<double, double>> range);
    std::function<void(double)> seek;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    double playheadX() const;
    const QList<setup::StripPart>& parts() const { return parts_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    void press(double x);
    QList<setup::StripPart> parts_;
    double t_ = 0;
    QList<double> chapters_;
    std::optional<std::pair<double, double>> range_;
};

} // namespace sk
