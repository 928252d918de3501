/*
 * Builds the welcome and settings windows, both of fixed size with a room backdrop behind their
 * content. A Filler on each window keeps the backdrop at full size and at the bottom of the stack.
 * The welcome window puts its content in one widget that rebuild can replace, and reads the
 * appearance then, while the settings window follows changes as they happen.
 */
#include "shell/Windows.h"
#include "shell/App.h"
#include "editor/Placeholder.h"
#include "kit/Backdrop.h"
#include "kit/ButtonStyle.h"
#include "kit/PillButton.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace sk {

namespace {

// Keeps a backdrop filling its window, behind the content.
class Filler : public QObject {
public:
    // The window owns the filter, so callers can drop the pointer. A window sized before it is
    // shown gets its resize event on showing, which is when the backdrop is first fitted.
    Filler(QWidget* window, QWidget* backdrop) : QObject(window), backdrop_(backdrop) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Resize) {
            backdrop_->setGeometry(static_cast<QWidget*>(o)->rect());
            backdrop_->lower();
        }
        // The event is only watched; the window must still handle it.
        return false;
    }

private:
    QWidget* backdrop_;
};

} // namespace

WelcomeWindow::WelcomeWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(tr("Welcome to Skeinly"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(760, 480);
    new Filler(this, new RoomBackdrop(this));
    addShortcuts(this);
    rebuild();
}

// Throws the old content away and builds it afresh; the backdrop stays. The delete is immediate,
// so this must not be called from a signal of a widget inside content_, which would be destroyed
// while still emitting.
void WelcomeWindow::rebuild()
{
    delete content_;
    // The welcome window reads the appearance when its content is built.
    Theme::applyAppearance(this, Settings::shared());
    content_ = new QWidget(this);
    content_->setGeometry(rect());
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(28, 28, 28, 20);
    column->setSpacing(14);
    column->addWidget(new Placeholder(tr("Welcome to Skeinly"), content_), 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* fromFolder = new PillButton(tr("New from Session Folder…"), content_, true);
    auto* open = new PillButton(tr("Open…"), content_);
    fromFolder->setObjectName(QStringLiteral("newFromFolder"));
    open->setObjectName(QStringLiteral("open"));
    row->addWidget(fromFolder);
    row->addWidget(open);
    connect(fromFolder, &QPushButton::clicked, this, [this] { openSessionFolder(this); });
    connect(open, &QPushButton::clicked, this, [this] { DocumentController::shared().runOpenPanel(this); });
    row->addStretch(1);
    showAtLaunch_ = new QCheckBox(tr("Show this when Skeinly opens"), content_);
    // Set before the connection below, so that building the window does not write the setting
    // back.
    showAtLaunch_->setChecked(Settings::shared().showWelcome());
    connect(showAtLaunch_, &QCheckBox::toggled, this, [](bool on) { Settings::shared().set(QStringLiteral("showWelcome"), on); });
    row->addWidget(showAtLaunch_);
    column->addLayout(row);
    // A child added to a window already on screen stays hidden until shown, as happens on a later
    // rebuild.
    content_->show();
}

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(tr("Skeinly Settings"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(560, 420);
    Theme::applyAppearance(this, Settings::shared());
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        // Other keys do not touch the look, so they cause no restyling.
        if (key == QLatin1String("appearance") || key == QLatin1String("uiScale")) Theme::applyAppearance(this, Settings::shared());
    });
    new Filler(this, new RoomBackdrop(this));
    auto* column = new QVBoxLayout(this);
    column->addWidget(new Placeholder(tr("Settings"), this));
    addShortcuts(this);
}

} // namespace sk
