#pragma once
// Key badges: the small dark badge laid over a button to show its key while "keyHints" is on.
#include <QSizeF>
#include <QString>
#include <QWidget>

namespace sk {

// The size of a key's badge: at least 12 × 12, wider for a longer label.
QSizeF keyBadgeSize(const QString& key, const QWidget* w);

// A key badge standing on its own in a row: it keeps its place while "keyHints" is off and
// draws nothing, so turning the hints off moves nothing beside it.
class KeyBadge : public QWidget {
public:
    KeyBadge(const QString& key, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& key() const { return key_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString key_;
};

} // namespace sk
