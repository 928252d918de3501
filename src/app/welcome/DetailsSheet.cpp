/*
 * Builds the project details dialog, collects what was typed and writes it into the project.
 * present() shows the one open sheet of a window or makes a new one, whose constructor fills the
 * fields from details::initial(). The buttons and the window's close button all lead to finish(),
 * which runs once and hands either the edited values or nothing to applyDetails(). That function
 * marks the project in both cases, and with values it also patches the title book and may start a
 * transcription.
 */
#include "welcome/DetailsSheet.h"
#include "kit/Segments.h"
#include "editor/Editor.h"
#include "kit/ButtonStyle.h"
#include "kit/Icons.h"
#include "kit/InspectorGroup.h"
#include "kit/Metrics.h"
#include "kit/Settings.h"
#include "kit/Theme.h"
#include "panels/Transcription.h"
#include "playback/ShowPlayer.h"
#include "playback/TrackPlayer.h"
#include "project/SessionFolder.h"
#include "document/Document.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sk {

namespace {

using kit::scaled;
int S(double v) { return kit::scaledInt(v); }

// A camera's picture: the track's current frame, outlined in the person's colour.
class CameraPicture : public QWidget {
public:
    CameraPicture(std::shared_ptr<TrackPlayer> player, int index, QWidget* parent) : QWidget(parent), player_(std::move(player)), index_(index)
    {
        setObjectName(QStringLiteral("cameraPicture%1").arg(index));
        setFixedHeight(S(92));
        // At the first opening the pictures are still being decoded: each one shows as it comes.
        if (player_) connect(player_.get(), &TrackPlayer::frameShown, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The inset of 1 keeps the outline, drawn 2 wide and centred on this edge, inside the
        // widget.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(r, scaled(9), scaled(9));
        p.fillPath(shape, QColor::fromRgbF(0.15f, 0.15f, 0.15f));
        const QImage frame = player_ ? player_->frame() : QImage();
        if (!frame.isNull()) {
            p.save();
            p.setClipPath(shape);
            // The larger ratio makes the frame cover the whole card, and the overflow is cropped
            // evenly on both sides. For a 1920 by 1080 frame in a 188 by 90 area, k is about
            // 0.098, so the part drawn is 1920 by about 919, starting about 80 down.
            const double k = std::max(r.width() / frame.width(), r.height() / frame.height());
            const QSizeF cut(r.width() / k, r.height() / k);
            p.drawImage(r, frame, QRectF((frame.width() - cut.width()) / 2, (frame.height() - cut.height()) / 2, cut.width(), cut.height()));
            p.restore();
        }
        p.setPen(QPen(personColor(index_), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }

private:
    // Shared ownership keeps the player alive for as long as this picture may still paint from it.
    std::shared_ptr<TrackPlayer> player_;
    int index_;
};

QLineEdit* lineField(const QString& name, const QString& value, const QString& placeholder, QWidget* parent)
{
    auto* f = new QLineEdit(value, parent);
    f->setObjectName(name);
    f->setPlaceholderText(placeholder);
    f->setFont(kit::font(12));
    return f;
}

} // namespace

std::optional<QJsonObject> sessionManifest(const Editor* ed)
{
    // A project without a file has no session folder to read.
    if (!ed) return std::nullopt;
    const std::optional<QString> folder = ed->projectFolder();
    if (!folder) return std::nullopt;
    return SessionFolder(*folder).manifest;
}

// Without values this is a skip: the project is only marked, so that no book step is made and no
// transcription starts. Does nothing without an editor or a document.
void applyDetails(Editor* ed, const std::optional<details::Values>& values)
{
    if (!ed || !ed->document()) return;
    ed->setWelcome(false);
    Document* doc = ed->document();
    // The top-level entries change without an undo step; the document saves them.
    doc->setValue(ProjectDocument(values ? details::applied(doc->value().json, *values) : details::marked(doc->value().json)));
    if (!values) return;
    const QJsonObject patch = details::bookPatch(*values);
    // The patch is captured by value, so the edit function does not depend on this call's local
    // variables.
    ed->change(QStringLiteral("Project details"), [patch](Edit& e) { e.setBook(QStringLiteral("title"), patch); });
    // The transcript is looked up again in the current document, not taken from the sheet's
    // starting state, so words that came in while the sheet was open prevent a second run.
    if (values->transcribe && !details::hasTranscript(doc->value().json) && !Transcription::unavailable()) Transcription::start(ed);
}

// A finished sheet stays a child of the window until its deferred deletion runs, so sheets with
// done_ set are passed over. Otherwise present() could raise one that is about to vanish.
DetailsSheet* DetailsSheet::of(const Editor* ed)
{
    if (!ed || !ed->window()) return nullptr;
    for (DetailsSheet* s : ed->window()->findChildren<DetailsSheet*>())
        if (!s->done_) return s;
    return nullptr;
}

// Calling this again while a sheet is open raises that sheet with its typed text intact. The
// editor must already hold a document, since the constructor reads from it directly.
DetailsSheet* DetailsSheet::present(Editor* ed)
{
    if (!ed) return nullptr;
    DetailsSheet* sheet = of(ed);
    if (!sheet) sheet = new DetailsSheet(ed);
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    return sheet;
}

DetailsSheet::DetailsSheet(Editor* ed) : QDialog(ed->window()), ed_(ed)
{
    setObjectName(QStringLiteral("detailsSheet"));
    setWindowTitle(tr("Project details"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    Theme::applyAppearance(this, Settings::shared());
    const bool dark = Theme::isDark(this);
    const ProjectDocument& project = ed->document()->value();
    const std::optional<QJsonObject> manifest = sessionManifest(ed);
    // The starting values are kept whole, because values() begins from this copy and overwrites
    // only what the sheet lets the user change.
    start_ = details::initial(project, manifest);
    const bool transcribed = details::hasTranscript(project.json);
    const QList<ShowPlayer::Track> tracks = ed->show() ? QList<ShowPlayer::Track>(ed->show()->tracks().begin(), ed->show()->tracks().end())
                                                       : QList<ShowPlayer::Track>{};
    // Without a show there are no tracks and the length is 0, so the summary still has valid
    // input.
    summary_ = details::summary(int(tracks.size()), ed->show() ? ed->show()->length() : 0, details::recordedText(manifest));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(S(26), S(26), S(26), S(26));
    v->setSpacing(S(18));
    setFixedWidth(S(760));

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(S(14));
    header->addWidget(new IconChip(QStringLiteral("sparkles.tv.fill"), Theme::lime, 46, this), 0, Qt::AlignTop);
    auto* hc = new QVBoxLayout;
    hc->setSpacing(S(3));
    hc->addWidget(kit::inkLabel(tr("Welcome to your episode"), kit::font(18, QFont::Bold), kit::primary(dark), this));
    auto* sum = kit::inkLabel(summary_, kit::font(12), kit::secondary(dark), this);
    sum->setObjectName(QStringLiteral("summary"));
    hc->addWidget(sum);
    header->addLayout(hc);
    header->addStretch(1);
    v->addLayout(header);

    // Camera cards.
    if (!tracks.isEmpty()) {
        auto* cards = new QHBoxLayout;
        cards->setSpacing(S(10));
        for (int i = 0; i < tracks.size(); ++i) {
            auto* card = new QWidget(this);
            card->setMaximumWidth(S(190));
            auto* cv = new QVBoxLayout(card);
            cv->setContentsMargins(0, 0, 0, 0);
            cv->setSpacing(S(6));
            cv->addWidget(new CameraPicture(tracks[i].player, i, card));
            // Tracks and people are matched by position. A track without a person gets a picture
            // only, and names_ and roles_ grow together, so one index fits both lists and the
            // people list.
            if (i < start_.people.size()) {
                auto* name = lineField(QStringLiteral("name%1").arg(i), start_.people[i].name, tr("Name"), card);
                names_ << name;
                roles_ << start_.people[i].role;
                cv->addWidget(name);
                if (start_.people[i].role == QLatin1String("screen")) {
                    auto* screen = new QWidget(card);
                    auto* sh = new QHBoxLayout(screen);
                    sh->setContentsMargins(0, 0, 0, 0);
                    sh->setSpacing(S(4));
                    auto* icon = new QLabel(screen);
                    icon->setPixmap(icons::pixmap(QStringLiteral("display"), kit::secondary(dark), S(12), devicePixelRatioF()));
                    sh->addWidget(icon);
                    sh->addWidget(kit::inkLabel(tr("Screen share"), kit::font(11), kit::secondary(dark), screen));
                    sh->addStretch(1);
                    cv->addWidget(screen);
                } else {
                    auto* seg = new QWidget(card);
                    auto* sh = new QHBoxLayout(seg);
                    sh->setContentsMargins(0, 0, 0, 0);
                    sh->setSpacing(0);
                    // The group makes the two buttons exclusive, so choosing one releases the
                    // other.
                    auto* group = new QButtonGroup(seg);
                    // The index is fixed now and captured by value; reading the list's size at
                    // click time would point each button at the last person.
                    const int at = int(roles_.size()) - 1;
                    for (const auto& [value, label] : {std::pair{QStringLiteral("host"), tr("Host")}, std::pair{QStringLiteral("guest"), tr("Guest")}}) {
                        auto* b = new QPushButton(label, seg);
                        b->setObjectName(QStringLiteral("role%1:%2").arg(i).arg(value));
                        b->setCheckable(true);
                        b->setFont(kit::font(11));
                        b->setChecked(start_.people[i].role == value);
                        styleSegment(b, dark, value == QLatin1String("host"), value == QLatin1String("guest"));
                        group->addButton(b);
                        // The click handler needs its own copy of the role, as the list this loop
                        // walks is gone by the time a button is clicked.
                        const QString role = value;
                        connect(b, &QPushButton::clicked, this, [this, at, role] { roles_[at] = role; });
                        sh->addWidget(b);
                    }
                    cv->addWidget(seg);
                }
            }
            cv->addStretch(1);
            cards->addWidget(card, 1);
        }
        // Each card has a stretch of 1, so this fills the row up to four shares. With two tracks a
        // stretch of 2 follows, and the cards stay on the left instead of spreading over the full
        // width.
        if (tracks.size() < 4) cards->addStretch(4 - int(tracks.size()));
        v->addLayout(cards);
    }

    // The fields.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(S(12));
    grid->setVerticalSpacing(S(10));
    // A positive width fixes the field at that scaled size; 0 lets it fill the column.
    auto addRow = [&](int r, const QString& label, const QString& symbol, QWidget* field, int width) {
        auto* l = new QWidget(this);
        l->setFixedWidth(S(140));
        auto* lh = new QHBoxLayout(l);
        lh->setContentsMargins(0, 0, 0, 0);
        lh->setSpacing(S(6));
        auto* icon = new QLabel(l);
        icon->setPixmap(icons::pixmap(symbol, kit::primary(dark, 0.8), S(14), devicePixelRatioF()));
        lh->addWidget(icon);
        lh->addWidget(kit::inkLabel(label, kit::font(12, QFont::Medium), kit::primary(dark), l), 1);
        grid->addWidget(l, r, 0, Qt::AlignTop);
        if (width > 0) field->setFixedWidth(S(width));
        grid->addWidget(field, r, 1, Qt::AlignLeft | Qt::AlignTop);
        // The item was added with left alignment, which would hold the field at its own preferred
        // width. With only the vertical flag left, the layout stretches it across the column.
        if (width <= 0) grid->itemAtPosition(r, 1)->setAlignment(Qt::AlignTop);
    };
    title_ = new QPlainTextEdit(start_.title, this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setPlaceholderText(tr("What's this episode about?"));
    title_->setFont(kit::font(12));
    // By default Tab would be typed into the title as a character; this way it moves on to the
    // next field.
    title_->setTabChangesFocus(true);
    {
        const QFontMetrics fm(title_->font());
        // Room for one to three lines; more scroll.
        const int lines = std::clamp<int>(int(start_.title.count(QLatin1Char('\n'))) + 1, 2, 3);
        // The height comes from the starting title and does not change while typing. A title
        // without line feeds counts as 1 and is raised to 2 lines, while one of five lines is held
        // at 3.
        title_->setFixedHeight(fm.lineSpacing() * lines + S(14));
    }
    addRow(0, tr("Episode title"), QStringLiteral("textformat.size"), title_, 0);
    addRow(1, tr("Show"), QStringLiteral("tv"), lineField(QStringLiteral("show"), start_.show, tr("Show name"), this), 0);
    addRow(2, tr("Episode"), QStringLiteral("number"), lineField(QStringLiteral("code"), start_.code, tr("EP 01"), this), 120);
    addRow(3, tr("Guests line"), QStringLiteral("person.2"), lineField(QStringLiteral("guests"), start_.guests, tr("with …"), this), 0);
    addRow(4, tr("Date"), QStringLiteral("calendar"), lineField(QStringLiteral("date"), start_.date, tr("Month year"), this), 200);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);

    // Transcription.
    auto* tr_ = new QHBoxLayout;
    tr_->setSpacing(S(10));
    tr_->addWidget(new IconChip(QStringLiteral("captions.bubble.fill"), QColor(48, 176, 199), 28, this));
    // One of three rows is shown: already transcribed, not possible with the reason, or a
    // checkbox. The checkbox exists only in the last case, which is why values() tests the pointer
    // first.
    if (transcribed) {
        tr_->addWidget(kit::inkLabel(tr("Already transcribed. Script, captions and smart features are ready."), kit::font(12), kit::secondary(dark), this), 1);
    } else if (const std::optional<QString> why = Transcription::unavailable()) {
        auto* l = kit::inkLabel(tr("Transcription needs the speech model: %1").arg(*why), kit::font(12), kit::secondary(dark), this);
        l->setWordWrap(true);
        tr_->addWidget(l, 1);
    } else {
        transcribe_ = new QCheckBox(tr("Transcribe now, on this computer (for the script, captions, filler removal and smart features)"), this);
        transcribe_->setObjectName(QStringLiteral("transcribe"));
        transcribe_->setFont(kit::font(12));
        // This branch is reached only without a transcript, for which initial() sets transcribe to
        // true, so the box starts out checked.
        transcribe_->setChecked(start_.transcribe);
        tr_->addWidget(transcribe_, 1);
    }
    v->addLayout(tr_);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    auto* skipButton = new QPushButton(tr("Skip"), this);
    skipButton->setObjectName(QStringLiteral("skip"));
    // Push buttons in a dialog are auto-default, so Enter would press Skip whenever it had the
    // focus. With that off, Enter goes to the default button instead.
    skipButton->setAutoDefault(false);
    connect(skipButton, &QPushButton::clicked, this, &DetailsSheet::skip);
    buttons->addWidget(skipButton);
    buttons->addStretch(1);
    auto* go = new QPushButton(icons::icon(QStringLiteral("arrow.right"), Qt::black), tr("Start editing"), this);
    go->setObjectName(QStringLiteral("startEditing"));
    go->setDefault(true);
    go->setLayoutDirection(Qt::RightToLeft);   // the arrow after the words
    go->setFont(kit::font(12, QFont::DemiBold));
    go->setMinimumHeight(S(30));
    go->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 7px; padding: 4px 14px; }"
                                     "QPushButton:hover { background: %2; }")
                          .arg(Theme::lime.name(), Theme::lime.lighter(110).name()));
    connect(go, &QPushButton::clicked, this, &DetailsSheet::apply);
    buttons->addWidget(go);
    v->addLayout(buttons);
    adjustSize();
}

// Looks a line field up by its object name. values() uses the result without a null check, so the
// names given in the constructor must match those asked for there. The title is a QPlainTextEdit
// and cannot be found this way.
QLineEdit* DetailsSheet::field(const QString& name) const { return findChild<QLineEdit*>(name); }

details::Values DetailsSheet::values() const
{
    details::Values v = start_;
    v.title = title_->toPlainText();
    v.show = field(QStringLiteral("show"))->text();
    v.code = field(QStringLiteral("code"))->text();
    v.guests = field(QStringLiteral("guests"))->text();
    v.date = field(QStringLiteral("date"))->text();
    // People beyond the number of tracks have no name field and keep their starting name and role,
    // so Apply writes those back unchanged.
    for (int i = 0; i < names_.size() && i < v.people.size(); ++i) {
        v.people[i].name = names_[i]->text();
        // The click handlers keep roles_ current, while a screen's entry has no buttons and stays
        // as it started.
        v.people[i].role = roles_[i];
    }
    v.transcribe = transcribe_ && transcribe_->isChecked();
    return v;
}

void DetailsSheet::apply() { finish(values()); }
void DetailsSheet::skip() { finish(std::nullopt); }

void DetailsSheet::closeEvent(QCloseEvent* e)
{
    // The window's close button is Skip: the sheet has no other way out.
    if (!done_) {
        // The close event is refused because skip() ends the dialog itself through finish(). Once
        // done_ is set, a further close event goes to the base class.
        e->ignore();
        skip();
        return;
    }
    QDialog::closeEvent(e);
}

// Sets done_ before anything else, so that a second click or a close event during the work below
// cannot apply the details twice. The values were read before this call, so hiding the sheet first
// loses nothing.
void DetailsSheet::finish(const std::optional<details::Values>& v)
{
    if (done_) return;
    done_ = true;
    hide();
    applyDetails(ed_, v);
    // The dialog's result tells the two ways out apart: Accepted with values, Rejected for a skip.
    QDialog::done(v ? Accepted : Rejected);
    // Deletion waits for the event loop, because this usually runs inside a click signal of one of
    // the sheet's own buttons.
    deleteLater();
}

} // namespace sk
