// A gallery of the shared controls: one picture of every control in the dark and the light
// appearance at three interface scales, plus Qt's own menus, check boxes and message boxes in
// the program's palette, written into the build tree (screenshots/kit) for a person to look at.
#include "kit/AppLook.h"
#include "kit/ChoiceTiles.h"
#include "kit/ColourField.h"
#include "kit/FramingPad.h"
#include "kit/Icons.h"
#include "kit/InspectorGroup.h"
#include "kit/MenuItem.h"
#include "kit/Metrics.h"
#include "kit/ScrubField.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "document/Toast.h"
#include "shell/Windows.h"
#include "shell_support.h"
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QRadialGradient>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace sk;

namespace {

// The environment variable wins over the folder compiled in as SK_GALLERY_DIR. With neither, the
// result is empty, and both gallery tests take that as the signal to skip rather than write
// pictures somewhere unexpected.
QString galleryDir()
{
    QString dir = qEnvironmentVariable("SK_SCREENSHOT_DIR");
    // The else inside the #ifdef block belongs to this if, so no statement may be put between the
    // two. Only the environment path gets "/kit" appended; the compiled-in folder is used as it
    // is.
    if (!dir.isEmpty()) dir += QStringLiteral("/kit");
#ifdef SK_GALLERY_DIR
    else dir = QStringLiteral(SK_GALLERY_DIR);
#endif
    return dir;
}

// Stands in for a camera frame without needing a file: a diagonal gradient with a soft round spot
// near the middle. At 640 by 360 it has the same 16:9 shape as the 1920 by 1080 size given to the
// framing pad.
QImage cameraPicture()
{
    QImage img(640, 360, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient wall(0, 0, 640, 360);
    wall.setColorAt(0, QColor(200, 130, 80));
    wall.setColorAt(1, QColor(50, 80, 140));
    // QImage leaves its pixels uninitialised, so this fill has to cover the whole picture before
    // the spot is blended over it.
    p.fillRect(img.rect(), wall);
    QRadialGradient person(QPointF(330, 210), 140);
    person.setColorAt(0, QColor(235, 200, 170));
    // The outer stop is the same colour with alpha 0, so the spot fades into the wall. Beyond the
    // radius of 140 the gradient keeps repeating this last stop, and so the second full-size fill
    // leaves the rest of the wall untouched.
    person.setColorAt(1, QColor(235, 200, 170, 0));
    p.fillRect(img.rect(), person);
    return img;
}

// A panel in the panel colour of the appearance, holding every control once.
class Sheet : public QWidget {
public:
    // Margins and spacings are computed once, here, through kit::scaledInt. The test therefore
    // stores uiScale first and builds a new Sheet for each scale instead of resizing one.
    Sheet()
    {
        setAttribute(Qt::WA_StyledBackground, false);
        auto* column = new QVBoxLayout(this);
        const int m = kit::scaledInt(14);
        column->setContentsMargins(m, m, m, m);
        column->setSpacing(kit::scaledInt(10));

        auto* chips = new QHBoxLayout;
        chips->setSpacing(kit::scaledInt(8));
        const char* chipIcons[] = {"crop", "sparkles", "waveform", "paintpalette", "textformat", "person.2.fill"};
        // The loop bound has to match the length of chipIcons. The first three chips are built
        // with size 20 and the others with 22, so both sizes appear in one row.
        for (int i = 0; i < 6; ++i) chips->addWidget(new IconChip(QString::fromLatin1(chipIcons[i]), personColor(i), i < 3 ? 20 : 22));
        chips->addStretch(1);
        column->addLayout(chips);

        // This group's id differs from the one the test stores in foldedGroups, so the sheet has
        // one group named as folded and one that is not.
        auto* group = new InspectorGroup(QStringLiteral("gallery.look"), QStringLiteral("Look"), QStringLiteral("paintpalette"),
                                         personColor(0), QStringLiteral("Classic, 2 cameras, a long summary that is cut"));
        auto* body = new QWidget;
        auto* bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(0, 0, 0, 0);
        bodyColumn->setSpacing(kit::scaledInt(6));
        // The number and its text are passed separately, because the text carries its own unit and
        // sign: -0.4 is shown as "−40 %". The icon and label go through fromLatin1 and must stay
        // within Latin-1, while the text is a QString and may hold the real minus sign. The field
        // is returned so that a caller can go on to configure it, as the "Shows for" row does with
        // setReset.
        auto scrub = [&](const char* icon, const char* label, double lo, double hi, double v, const QString& text) {
            auto* f = new ScrubField(QString::fromLatin1(icon), QString::fromLatin1(label));
            f->setRange(lo, hi);
            f->setValue(v, text);
            bodyColumn->addWidget(f);
            return f;
        };
        scrub("arrow.left.and.right", "Gap", 0, 6, 1.5, QStringLiteral("1.5"));
        scrub("rectangle.expand.vertical", "Vertical position of the picture", -1, 1, -0.4, QStringLiteral("−40 %"));
        scrub("timer", "Shows for", 0.5, 30, 5, QStringLiteral("5.0 s"))->setReset(5);
        bodyColumn->addWidget(new ChoiceTiles({{"cut", "Cut", "scissors"}, {"smooth", "Smooth", "circle.lefthalf.filled"},
                                               {"dip", "Dip to black", "moon.fill"}, {"wipe", "Wipe", "rectangle.split.2x1"}},
                                              QStringLiteral("smooth")));
        bodyColumn->addWidget(new LookPresets(QStringLiteral("grid"), 3, 1, 0, 0.8));
        group->setContent(body);
        column->addWidget(group);

        auto* folded = new InspectorGroup(QStringLiteral("gallery.folded"), QStringLiteral("Framing"), QStringLiteral("crop"),
                                          Theme::limeInk().dark, QStringLiteral("Folded"));
        column->addWidget(folded);

        auto* pad = new FramingPad;
        pad->setPicture(cameraPicture());
        pad->setNatural(QSizeF(1920, 1080));
        pad->setTile(QSizeF(1, 1));
        Framing f;
        f.z = 1.2;
        f.x = 0.3;
        f.cb = 0.1;
        pad->setFraming(f);
        column->addWidget(pad);

        // The current value and the first swatch are the same colour written in different letter
        // case, so the picture shows how the field treats such a pair.
        column->addWidget(new ColourField(QStringLiteral("Highlight"), QStringLiteral("sparkles"), QStringLiteral("#8652FF"),
                                          {QStringLiteral("#8652ff"), QStringLiteral("#0b0b0d"), QStringLiteral("#ffffff"), QStringLiteral("#f1a10d")},
                                          QStringLiteral("Style's own")));
        // Passing nullopt pictures the field with no colour chosen, next to the one above that has
        // a value.
        column->addWidget(new ColourField(QStringLiteral("Text colour"), QStringLiteral("character"), std::nullopt,
                                          {QStringLiteral("#ffffff"), QStringLiteral("#3dd68c")}, QStringLiteral("Style's own")));

        auto* qt = new QHBoxLayout;
        auto* check = new QCheckBox(QStringLiteral("Show this when Skeinly opens"));
        check->setChecked(false);
        auto* checked = new QCheckBox(QStringLiteral("Burn in captions"));
        checked->setChecked(true);
        auto* radio = new QRadioButton(QStringLiteral("Episode"));
        radio->setChecked(true);
        qt->addWidget(check);
        qt->addWidget(checked);
        qt->addWidget(radio);
        qt->addStretch(1);
        column->addLayout(qt);
        // Progress bars: empty and partly done, 8 points high, at the height the layout gives,
        // and busy.
        for (int done : {0, 400, 700, -1}) {
            auto* progress = new QProgressBar;
            // The value -1 only marks the busy bar: a range of 0 to 0 is how QProgressBar is told
            // that the length is unknown. The others run to 1000, so 400 is a bar 40 % done.
            progress->setRange(0, done < 0 ? 0 : 1000);
            progress->setValue(done);
            progress->setTextVisible(false);
            if (done != 700) progress->setFixedHeight(8);
            column->addWidget(progress);
        }
        // Takes up the height left over in the sheet, so the controls keep their own heights,
        // which the test measures.
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::panel().on(this));
    }
};

} // namespace

// Writes 24 pictures: controls, menu and toast for each of the six pairs of appearance and scale,
// then welcome window, file dialog and alert once per appearance. The pictures are not compared
// with stored ones; the checks cover saving, the resolved appearance and a few sizes, and the rest
// is left to the eye.
TEST(Gallery, EveryControlInBothAppearancesAtThreeScales)
{
    const QString out = galleryDir();
    if (out.isEmpty()) GTEST_SKIP() << "no folder for the gallery";
    QDir().mkpath(out);
    Settings& s = Settings::shared();
    // Stored before any Sheet exists, so the setting is already there when the groups are
    // constructed.
    s.set(QStringLiteral("foldedGroups"), QStringLiteral("gallery.folded"));
    AppLook::install();
    for (const char* appearance : {"dark", "light"}) {
        s.set(QStringLiteral("appearance"), QString::fromLatin1(appearance));
        const bool dark = QString::fromLatin1(appearance) == QLatin1String("dark");
        EXPECT_EQ(Theme::isDark(nullptr), dark);  // Qt's own controls follow the appearance
        for (double scale : {0.9, 1.0, 1.3}) {
            s.set(QStringLiteral("uiScale"), scale);
            // Gives names such as "dark-90" and "light-130". Rounding, rather than cutting off,
            // keeps a product that lands just below a whole number from changing the file name.
            const QString tag = QStringLiteral("%1-%2").arg(QString::fromLatin1(appearance)).arg(int(std::lround(scale * 100)));

            Sheet sheet;
            Theme::applyAppearance(&sheet, s);
            sheet.resize(int(380 * scale), int(900 * scale));
            sheet.show();
            // Runs the event loop for a moment, so that showing and layout are done before the
            // picture is taken and heights are read.
            QTest::qWait(30);
            const QImage shot = sheet.grab().toImage();
            EXPECT_TRUE(shot.save(out + QStringLiteral("/controls-%1.png").arg(tag)));
            // Every control scales: the scrub field is 26 points high times the scale.
            const auto fields = sheet.findChildren<ScrubField*>();
            // An assertion rather than an expectation, because the next line calls first(), which
            // must not be used on an empty list.
            ASSERT_FALSE(fields.isEmpty());
            // At 0.9 the height is 23.4, rounded to 23; at 1.3 it is 33.8, rounded to 34, where
            // cutting off would give 33.
            EXPECT_EQ(fields.first()->height(), int(std::lround(26 * scale)));

            // A menu with coloured rows, in the program's palette.
            QMenu menu;
            MenuItem::add(&menu, QStringLiteral("Reframe"), QStringLiteral("crop"), {});
            MenuItem::add(&menu, QStringLiteral("Swap places in this shot"), QStringLiteral("arrow.left.arrow.right"), {});
            menu.addAction(MenuIcon::dot(personColor(0)), QStringLiteral("Ada"));
            menu.addAction(MenuIcon::dot(personColor(1)), QStringLiteral("Grace"));
            menu.addSeparator();
            MenuItem::add(&menu, QStringLiteral("Delete"), QStringLiteral("trash"), {}, QColor(255, 69, 58), MenuItem::Role::Destructive);
            // Makes the first row the current one, so the picture also shows the highlight.
            menu.setActiveAction(menu.actions().first());
            // popup() returns at once, whereas exec() would wait for a person to choose a row.
            menu.popup(QPoint(0, 0));
            QTest::qWait(30);
            EXPECT_EQ(Theme::isDark(&menu), dark);
            EXPECT_TRUE(menu.grab().toImage().save(out + QStringLiteral("/menu-%1.png").arg(tag)));
            menu.hide();

            // The toast's text and capsule follow the scale.
            QWidget host;
            Theme::applyAppearance(&host, s);
            host.resize(int(520 * scale), int(90 * scale));
            host.setAutoFillBackground(true);
            auto* toast = new Toast(&host);
            host.show();
            toast->showText(QStringLiteral("Split shot"));
            QTest::qWait(450);
            // A lower bound with one pixel of tolerance: at 1.3 the height 41.6 rounds to 42, so
            // 41 is enough.
            EXPECT_GE(toast->capsuleGeometry().height(), int(std::lround(32 * scale)) - 1);
            EXPECT_TRUE(host.grab().toImage().save(out + QStringLiteral("/toast-%1.png").arg(tag)));
        }
        // The welcome window: its check box reads on its backdrop.
        {
            // The scale loop has ended with uiScale at 1.3, so this window, the file dialog and
            // the alert are all built with that setting. The windows are closed while the delegate
            // is still alive, at the end of this block.
            AppDelegate delegate;
            delegate.showWelcome();
            QTest::qWait(50);
            EXPECT_TRUE(delegate.welcomeWindow()->grab().toImage().save(out + QStringLiteral("/welcome-%1.png").arg(QString::fromLatin1(appearance))));
            test::closeAllWindows();
        }
        // Qt's own file dialog, which the program uses in place of the desktop's.
        {
            // Declared before the dialog and so destroyed after it: the folder is removed only
            // once the dialog showing it is gone. The folder and the empty file give the list one
            // row of each kind.
            QTemporaryDir folder;
            QDir(folder.path()).mkpath(QStringLiteral("Morning Show"));
            // Opening for writing creates the file, and the temporary QFile closes it at the end
            // of the statement.
            QFile(folder.filePath(QStringLiteral("Morning Show.skeinly"))).open(QIODevice::WriteOnly);
            QFileDialog files(nullptr, QStringLiteral("Open"), folder.path());
            // Either switch is enough, the dialog's own option or the application-wide attribute.
            // The grab below needs a dialog drawn by Qt's widgets.
            EXPECT_TRUE(files.testOption(QFileDialog::DontUseNativeDialog) || QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
            files.resize(640, 400);
            files.show();
            QTest::qWait(50);
            EXPECT_EQ(Theme::isDark(&files), dark);
            EXPECT_TRUE(files.grab().toImage().save(out + QStringLiteral("/files-%1.png").arg(QString::fromLatin1(appearance))));
        }
        // An alert in the program's palette.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Skeinly"), QStringLiteral("The recording “guest.mov” could not be read."),
                        QMessageBox::Ok);
        // show() keeps the test running; exec() would block until someone pressed OK.
        box.show();
        QTest::qWait(30);
        EXPECT_EQ(Theme::isDark(&box), dark);
        EXPECT_TRUE(box.grab().toImage().save(out + QStringLiteral("/alert-%1.png").arg(QString::fromLatin1(appearance))));
    }
    // The settings object is shared by the whole process, so the keys are removed to keep later
    // tests from inheriting the light appearance, the 1.3 scale or the folded group.
    s.remove(QStringLiteral("appearance"));
    s.remove(QStringLiteral("uiScale"));
    s.remove(QStringLiteral("foldedGroups"));
}

// A progress bar reads on either appearance: its empty track stands apart from the window
// behind it (Fusion's track in the dark palette was nearly the window's colour), and its done
// part is the accent.
TEST(ProgramStyle, AProgressBarShowsItsTrackAndItsProgressOnEitherAppearance)
{
    // QWidget::setStyle does not take ownership, so the style is declared first and outlives every
    // bar that uses it.
    ProgramStyle style;
    for (bool dark : {true, false}) {
        QWidget back;
        back.setPalette(Theme::palette(dark));
        back.setAutoFillBackground(true);
        back.resize(220, 40);
        auto* bar = new QProgressBar(&back);
        bar->setStyle(&style);
        bar->setRange(0, 1000);
        bar->setValue(500);
        bar->setTextVisible(false);
        // At 500 of 1000 the 200 wide bar is filled from x 10 to 110. The samples below at x 60
        // and 160 fall in the middle of the done and the empty half, and y 20 is the middle of its
        // height. They are image pixels, so the numbers hold for a device pixel ratio of 1.
        bar->setGeometry(10, 16, 200, 8);
        const QImage shot = back.grab().toImage();
        const QColor window = Theme::palette(dark).color(QPalette::Window);
        const QColor track = shot.pixelColor(160, 20), done = shot.pixelColor(60, 20), accent = Theme::palette(dark).color(QPalette::Highlight);
        // Lightness runs from 0 to 255, and the absolute difference lets the track be either
        // lighter or darker than the window.
        EXPECT_GE(std::abs(track.lightness() - window.lightness()), 14) << (dark ? "dark" : "light") << " track " << track.name().toStdString()
                                                                       << " on " << window.name().toStdString();
        // Only the hue is compared, within 3 degrees, so the style may shade the accent lighter or
        // darker.
        EXPECT_LE(std::abs(done.hue() - accent.hue()), 3) << done.name().toStdString() << " for " << accent.name().toStdString();
    }
    // A busy bar (no range) keeps moving.
    QWidget back;
    back.setPalette(Theme::palette(true));
    back.resize(220, 40);
    auto* busy = new QProgressBar(&back);
    busy->setStyle(&style);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setGeometry(10, 16, 200, 8);
    // Unlike the bars above, this one is really shown and the event loop runs between two grabs,
    // since the movement needs time to pass. Any differing pixel after 300 ms counts as movement.
    back.show();
    QTest::qWait(50);
    const QImage before = busy->grab().toImage();
    QTest::qWait(300);
    EXPECT_NE(busy->grab().toImage(), before);
}

// The whole icon table on one sheet, each symbol with its name.
TEST(Gallery, IconTable)
{
    const QString out = galleryDir();
    if (out.isEmpty()) GTEST_SKIP() << "no folder for the gallery";
    QDir().mkpath(out);
    const QStringList names = icons::names();
    const int cols = 6, cellW = 210, cellH = 30;
    // Adding cols - 1 before dividing rounds the rows up: 13 names give 18 / 6 = 3 rows, and so a
    // picture 90 high, with the last row partly filled.
    QImage img(cols * cellW, int((names.size() + cols - 1) / cols) * cellH, QImage::Format_ARGB32);
    img.fill(QColor(30, 30, 32));
    QPainter p(&img);
    QFont f;
    // A size in pixels keeps the names fitting the fixed cells whatever the screen's resolution.
    f.setPixelSize(10);
    p.setFont(f);
    for (int i = 0; i < names.size(); ++i) {
        // Fills row by row: index 8 goes to column 2 of row 1, at x 420 and y 30.
        const int x = (i % cols) * cellW, y = (i / cols) * cellH;
        // A 22 pixel symbol with 4 above and below fills the cell height of 30. The name starts at
        // 32, clear of the symbol, and its box ends 2 pixels before the next cell.
        icons::paint(p, QRectF(x + 4, y + 4, 22, 22), names[i], QColor(235, 235, 240));
        p.setPen(QColor(170, 170, 180));
        p.drawText(QRectF(x + 32, y, cellW - 34, cellH), Qt::AlignVCenter, names[i]);
    }
    // Ends painting on the image before it is saved, as the painter would otherwise stay active
    // until the end of the test.
    p.end();
    EXPECT_TRUE(img.save(out + QStringLiteral("/icons.png")));
}
