#pragma once
// Plain pocketsphinx, as its own command-line tool runs on a file: the installed US English
// model with the library's default settings (its noise subtraction and voice activity
// detection on), the sound fed in blocks and an utterance ended wherever the library's own
// detector hears the speech stop. The reference the speech benchmarks measure against.
#include "analysis/Recognizer.h"

#include <QString>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace sk::bench {

class PlainSphinx {
public:
    PlainSphinx()
    {
        err_set_logfp(nullptr);
        const QByteArray folder = Pocketsphinx::modelFolder().toLocal8Bit();
        const QByteArray hmm = folder + "/en-us", lm = folder + "/en-us.lm.bin", dict = folder + "/cmudict-en-us.dict";
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                              dict.constData(), nullptr);
        if (config_) ps_ = ps_init(config_);
    }
    ~PlainSphinx()
    {
        if (ps_) ps_free(ps_);
        if (config_) cmd_ln_free_r(config_);
    }
    PlainSphinx(const PlainSphinx&) = delete;
    PlainSphinx& operator=(const PlainSphinx&) = delete;

    bool ok() const { return ps_ != nullptr; }

    // The words heard in 16 kHz mono samples (-1…1), lower case.
    QStringList words(const float* samples, size_t count)
    {
        QStringList out;
        if (!ps_) return out;
        std::vector<int16> block(2048);
        ps_start_utt(ps_);
        bool inUtterance = false;
        const auto take = [&] {
            ps_end_utt(ps_);
            if (const char* hyp = ps_get_hyp(ps_, nullptr))
                out << QString::fromUtf8(hyp).split(u' ', Qt::SkipEmptyParts);
            ps_start_utt(ps_);
            inUtterance = false;
        };
        for (size_t at = 0; at < count; at += block.size()) {
            const size_t n = std::min(block.size(), count - at);
            for (size_t i = 0; i < n; ++i)
                block[i] = int16(std::lround(std::clamp(samples[at + i], -1.0f, 1.0f) * 32767.0f));
            ps_process_raw(ps_, block.data(), n, FALSE, FALSE);
            const bool speech = ps_get_in_speech(ps_);
            if (speech) inUtterance = true;
            else if (inUtterance) take();
        }
        ps_end_utt(ps_);
        if (const char* hyp = ps_get_hyp(ps_, nullptr)) out << QString::fromUtf8(hyp).split(u' ', Qt::SkipEmptyParts);
        for (QString& w : out) {
            static const QRegularExpression alt(QStringLiteral("\\(\\d+\\)$"));
            w.remove(alt);
        }
        return out;
    }

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* ps_ = nullptr;
};

} // namespace sk::bench
