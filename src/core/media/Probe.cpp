#include "media/Probe.h"
#include "media/Ffmpeg.h"
#include <algorithm>
#include <cmath>

namespace sk::media {

const StreamInfo* MediaInfo::firstAudio() const
{
    for (const auto& s : streams)
        if (s.type == StreamInfo::Type::Audio) return &s;
    return nullptr;
}

const StreamInfo* MediaInfo::firstVideo() const
{
    for (const auto& s : streams)
        if (s.type == StreamInfo::Type::Video) return &s;
    return nullptr;
}

MediaInfo probe(const QString& path)
{
    ff::FormatPtr fmt = ff::openInput(path);
    MediaInfo info;
    info.container = QString::fromUtf8(fmt->iformat->name);
    const double zero = ff::mediaOrigin(fmt.get());
    double longest = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        StreamInfo s;
        s.index = int(i);
        s.codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        const double start = ff::seconds(st->start_time, st->time_base);
        s.start = std::isfinite(start) ? start - zero : 0;
        const double dur = ff::seconds(st->duration, st->time_base);
        s.duration = std::isfinite(dur) && dur > 0 ? dur : 0;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.type = StreamInfo::Type::Audio;
            s.sampleRate = par->sample_rate;
            s.channels = par->ch_layout.nb_channels;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            s.type = StreamInfo::Type::Video;
            s.codedSize = QSize(par->width, par->height);
            int w = par->width;
            const AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
            if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
                w = int(std::lround(double(w) * sar.num / sar.den));
            s.rotation = ff::rotationOf(st);
            s.size = (s.rotation == 90 || s.rotation == 270) ? QSize(par->height, w) : QSize(w, par->height);
            AVRational r = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
            s.fps = r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
        }
        longest = std::max(longest, s.start + s.duration);
        info.streams.push_back(s);
    }
    const double d = ff::seconds(fmt->duration, AVRational{1, AV_TIME_BASE});
    info.duration = std::isfinite(d) && d > 0 ? d : longest;
    return info;
}

} // namespace sk::media
