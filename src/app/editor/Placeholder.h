#pragma once
#include <QWidget>

namespace sk {

// A plain labelled area standing where a part of the window comes later.
class Placeholder : public QWidget {
    Q_OBJECT
public:
    explicit Placeholder(QString title, QWidget* parent = nullptr);
    const QString& title() const { return title_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
};

} // namespace sk
