/*
 * Shows a volume slider for each person of the document, under a card that leads to the audio
 * clean-up tools elsewhere. A slider move goes through moved, which writes the volume into the
 * edit and calls refresh; refresh reads the edit back into the sliders and their dB texts. The
 * rows are built anew only when the people change, so ordinary volume changes reuse the same
 * widgets. Slider positions are whole numbers, with kUnits of them to one dB.
 */
#include "panels/VoicesPanel.h"
#include "editor/Editor.h"
#include "kit/Icons.h"
#include "kit/Metrics.h"
#include "kit/Blocks.h"
#include "editor/VoiceLogic.h"
#include "document/Document.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace sk {

namespace {

const QString kVolume = QStringLiteral("Volume");

// A volume slider leaves the wheel to the panel's scroll area, so scrolling past it never
// changes a volume.
class VolumeSlider : public QSlider {
public:
    using QSlider::QSlider;

protected:
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

} // namespace

VoicesPanel::VoicesPanel(Editor* ed, QWidget* parent) : QWidget(parent), ed_(ed)
{
    setObjectName(QStringLiteral("voicesPanel"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);

    auto* card = new Card(QStringLiteral("Clean up and level"), QStringLiteral("sparkles"), nullptr, this);
    auto* note = new QLabel(QStringLiteral("Noise, echo, level matching and ums live in Smart › Audio, with before/after listening."), card);
    note->setObjectName(QStringLiteral("cleanUpNote"));
    note->setWordWrap(true);
    note->setFont(kit::font(11));
    note_ = note;
    card->content()->addWidget(note);
    smart_ = new QPushButton(QStringLiteral("Open Smart › Audio"), card);
    smart_->setObjectName(QStringLiteral("openSmartAudio"));
    connect(smart_, &QPushButton::clicked, this, [this] {
        // The tab is chosen before the rail opens, so it is already in place when Smart shows.
        ed_->smart.tab = QStringLiteral("Audio");
        ed_->openRail(Rail::Smart);
    });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(smart_);
    buttonRow->addStretch(1);
    card->content()->addLayout(buttonRow);
    column_->addWidget(card);
    column_->addStretch(1);
    ink();
    refresh();
}

void VoicesPanel::ink()
{
    // Colours follow the appearance, which can change while the panel shows.
    kit::setInk(note_, kit::secondary(this));
    smart_->setIcon(icons::icon(QStringLiteral("waveform"), kit::primary(this, 0.85)));
    for (const Row& r : rows_) kit::setInk(r.value, kit::secondary(this));
}

void VoicesPanel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Change events can arrive while the constructor is still running. note_ is set before smart_,
    // so a set smart_ means ink has both.
    if (e->type() == QEvent::PaletteChange && smart_) ink();
}

void VoicesPanel::rebuild()
{
    // Deleting the holder deletes its cards, sliders and labels at once. rows_ holds plain
    // pointers to them, so it must be emptied before anything walks it again.
    if (people_) {
        column_->removeWidget(people_);
        delete people_;
    }
    rows_.clear();
    people_ = new QWidget(this);
    auto* box = new QVBoxLayout(people_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    const QList<ProjectDocument::Person> people =
        ed_->document() ? ed_->document()->value().people() : QList<ProjectDocument::Person>{};
    for (const ProjectDocument::Person& p : people) {
        auto* card = new Card(p.name, QStringLiteral("mic"), nullptr, people_);
        card->setObjectName(QStringLiteral("voice:") + p.id);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* slider = new VolumeSlider(Qt::Horizontal, card);
        slider->setObjectName(QStringLiteral("volume:") + p.id);
        slider->setRange(int(Voices::kMinDb) * kUnits, int(Voices::kMaxDb) * kUnits);
        // Arrow keys move half a dB and page steps three; the half is exact only while kUnits is
        // even.
        slider->setSingleStep(kUnits / 2);
        slider->setPageStep(kUnits * 3);
        slider->setToolTip(QStringLiteral("Volume of ") + p.name);
        slider->setFocusPolicy(Qt::StrongFocus);
        auto* value = new QLabel(card);
        value->setObjectName(QStringLiteral("volumeText:") + p.id);
        value->setFont(kit::font(11, QFont::Normal, true));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A fixed width, with room for a text as long as "+12.0 dB", keeps the slider's length
        // steady while the number changes.
        value->setFixedWidth(std::max(kit::scaledInt(52), value->fontMetrics().horizontalAdvance(QStringLiteral("+12.0 dB")) + 2));
        row->addWidget(slider, 1);
        row->addWidget(value);
        card->content()->addLayout(row);
        const QString pid = p.id;
        connect(slider, &QSlider::valueChanged, this, [this, pid, slider](int v) { moved(pid, v, slider->isSliderDown()); });
        connect(slider, &QSlider::sliderReleased, this, [this] { ed_->commit(kVolume); });
        box->addWidget(card);
        rows_.append(Row{pid, slider, value});
    }
    // Index 0 is the clean-up card, so the people go right below it and the stretch stays last.
    column_->insertWidget(1, people_);
    ink();
}

void VoicesPanel::moved(const QString& pid, int value, bool dragging)
{
    const double vol = Voices::storedVolume(double(value) / kUnits);
    auto write = [pid, vol](Edit& e) { e.setMix(pid, QJsonObject{{"vol", vol}}); };
    // A drag is live writes closed by one step at its release; a click on the track or a key
    // is a step of its own.
    if (dragging) ed_->live(write, kVolume);
    else ed_->change(kVolume, write);
    refresh();
}

void VoicesPanel::refresh()
{
    QString key;
    if (ed_->document())
        for (const ProjectDocument::Person& p : ed_->document()->value().people()) key += p.id + QLatin1Char(':') + p.name + QLatin1Char('\n');
    // The key lists id and name in order, such as "a:Ann" then "b:Bo", so adding, removing,
    // renaming or reordering people rebuilds the rows. Volumes are not in it, so a slider survives
    // its own drag.
    if (!people_ || key != built_) {
        built_ = key;
        rebuild();
    }
    const QJsonValue doc = ed_->document() ? ed_->document()->value().json.value(QStringLiteral("doc")) : QJsonValue();
    // edit_ is empty on the first call, which therefore fills the rows even when the document has
    // no "doc" value.
    if (edit_ && doc == doc_) return;
    doc_ = doc;
    edit_ = ed_->edit();
    for (const Row& r : rows_) {
        const double vol = edit_->mix(r.pid).vol;
        // Without the blocker setValue would reach moved, and showing a volume would write it back
        // as an edit.
        const QSignalBlocker quiet(r.slider);
        // Rounding matters because a product such as 28.9999 would otherwise be cut to 28, one
        // position too low.
        r.slider->setValue(int(std::lround(vol * kUnits)));
        r.value->setText(Voices::dbText(vol));
    }
}

} // namespace sk
