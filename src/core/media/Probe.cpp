#include "media/Probe.h"
#include "media/Damage.h"
#include "media/Ffmpeg.h"
#include "util/Error.h"
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace sk::media {

namespace {
// A picture whose first whole frame comes this long after its first packet lost its start.
constexpr double kLateStart = 0.5;
} // namespace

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

namespace {
// How a stream begins: whether it decodes at all, and the media times of its first packet and
// of its first whole frame (NaN when none).
struct Beginning {
    bool decodes = false;
    double packet = std::nan("");
    double frame = std::nan("");
};
Beginning beginningOf(const QString& path, int index)
{
    Beginning out;
    if (index < 0) {
        out.decodes = true;
        return out;
    }
    ff::FormatPtr file;
    ff::CodecPtr dec;
    try {
        file = ff::openInput(path);
        dec = ff::openDecoder(file->streams[index], 1);
    } catch (const Error&) {
        return out;
    }
    AVFormatContext* fmt = file.get();
    const AVStream* st = fmt->streams[index];
    const double zero = ff::mediaOrigin(fmt);
    ff::PacketPtr pkt = ff::newPacket();
    ff::FramePtr frame = ff::newFrame();
    const auto take = [&]() {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            const bool whole = !(frame->flags & AV_FRAME_FLAG_CORRUPT) && !frame->decode_error_flags;
            const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            const double t = ff::seconds(ts, st->time_base) - zero;
            av_frame_unref(frame.get());
            out.decodes = true;
            if (whole) {
                out.frame = t;
                return true;
            }
        }
        return false;
    };
    // A keyframe may sit a few hundred packets in; a damaged stream decodes nothing in them.
    for (int n = 0, again = 0; n < 600;) {
        const int r = av_read_frame(fmt, pkt.get());
        if (r == AVERROR(EAGAIN) && ++again < ff::kMaxAgain) continue;
        if (r < 0) break;
        if (pkt->stream_index == index) {
            ++n;
            const double pt = ff::seconds(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, st->time_base) - zero;
            if (std::isfinite(pt) && !(out.packet <= pt)) out.packet = pt;
            const bool sent = avcodec_send_packet(dec.get(), pkt.get()) >= 0;
            av_packet_unref(pkt.get());
            if (sent && take()) return out;
            continue;
        }
        av_packet_unref(pkt.get());
    }
    // Frames the decoder still holds.
    avcodec_send_packet(dec.get(), nullptr);
    take();
    return out;
}

// Whether the sound stream decodes at media time t: a seek there, then a few frames that decode
// whole. A seek may land inside a frame, so a failure before the first frame that decodes is
// forgiven; none at all, or a failure after one, is lost data.
bool soundReadsAt(AVFormatContext* fmt, int index, AVCodecContext* dec, double t, double zero, AVPacket* pkt, AVFrame* frame)
{
    const AVStream* st = fmt->streams[index];
    const int64_t ts = int64_t(std::floor((t + zero) / av_q2d(st->time_base)));
    if (av_seek_frame(fmt, index, ts, AVSEEK_FLAG_BACKWARD) < 0) return true;   // judged by the picture's probe
    avcodec_flush_buffers(dec);
    int frames = 0, packets = 0;
    bool failedAfter = false;
    for (int n = 0; n < 2000 && frames < 4 && packets < 60; ++n) {
        const int r = av_read_frame(fmt, pkt);
        if (r == AVERROR(EAGAIN)) continue;
        if (r < 0) break;
        if (pkt->stream_index == index) {
            ++packets;
            const double pt = ff::seconds(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, st->time_base) - zero;
            if (packets == 1 && std::isfinite(pt) && pt > t + 0.5) {
                av_packet_unref(pkt);
                return false;
            }
            if (avcodec_send_packet(dec, pkt) < 0 && frames > 0) failedAfter = true;
            while (avcodec_receive_frame(dec, frame) >= 0) {
                ++frames;
                av_frame_unref(frame);
            }
        }
        av_packet_unref(pkt);
    }
    return packets == 0 ? true : frames > 0 && !failedAfter;
}

// The middle of a file: at points spread over its promised length, what the container's index
// and timestamps lead to must be there. A seek that lands far past its time (the demuxer went
// over lost data to the next thing it could read), a packet that is not where the index puts
// it, or a keyframe that does not decode whole marks a damaged stretch. Each point costs a seek
// and one decoded picture, so nothing like the whole file is decoded.
void probeMiddle(AVFormatContext* fmt, const int streams[2], double promised, double zero,
                 std::vector<std::pair<double, double>>& out)
{
    const int main = streams[0] >= 0 ? streams[0] : streams[1];
    if (main < 0 || !(promised > 2)) return;
    const AVStream* ms = fmt->streams[main];
    ff::CodecPtr dec;
    if (streams[0] >= 0) {
        try {
            dec = ff::openDecoder(fmt->streams[streams[0]], 1);
        } catch (const Error&) {
            return;
        }
    }
    // In a file that indexes every packet (MP4, QuickTime) a seek lands where the index says
    // even in lost data, which only decoding it shows: the sound is probed on its own as well.
    ff::CodecPtr sound;
    if (streams[1] >= 0 && std::strstr(fmt->iformat->name, "mov")) {
        try {
            sound = ff::openDecoder(fmt->streams[streams[1]], 1);
        } catch (const Error&) {
        }
    }
    const bool avi = std::strcmp(fmt->iformat->name, "avi") == 0;
    const bool matroska = std::strstr(fmt->iformat->name, "matroska") != nullptr;
    const bool indexesAll = std::strstr(fmt->iformat->name, "mov") != nullptr;
    double fps = 30;
    if (streams[0] >= 0) {
        const AVRational r = fmt->streams[streams[0]]->avg_frame_rate;
        if (r.num > 0 && r.den > 0) fps = std::clamp(av_q2d(r), 1.0, 240.0);
    }
    const int points = std::clamp(int(promised / 0.75), 3, 12);
    const double hole = streams[0] >= 0 ? std::max(0.5, 10 / fps) : 0.25;   // between packets: lost ones
    ff::PacketPtr pkt = ff::newPacket();
    ff::FramePtr frame = ff::newFrame();
    const auto lose = [&](double from, double to) {
        if (!out.empty() && out.back().second >= from - 1e-6) out.back().second = std::max(out.back().second, to);
        else out.push_back({from, std::min(to, promised)});
    };
    // A time the demuxer cannot find (a seek by timestamps that meets only lost data) is lost
    // too, when the file can be sought elsewhere.
    std::vector<double> unfound;
    bool sought = false;
    const double half = promised * 0.5 / points;
    for (int i = 0; i < points; ++i) {
        const double t = promised * (i + 0.5) / points;
        const int64_t ts = int64_t(std::floor((t + zero) / av_q2d(ms->time_base)));
        if (av_seek_frame(fmt, main, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            unfound.push_back(t);
            continue;
        }
        sought = true;
        if (dec) avcodec_flush_buffers(dec.get());
        // Where the index says the seek lands (a file that indexes its packets, as AVI does,
        // or its keyframes, as Matroska's cues do).
        int64_t indexed = -1;
        double indexedTime = std::nan("");
        if (avi || matroska) {
            const int at = av_index_search_timestamp(const_cast<AVStream*>(ms), ts, AVSEEK_FLAG_BACKWARD);
            if (const AVIndexEntry* e = at >= 0 ? avformat_index_get_entry(const_cast<AVStream*>(ms), at) : nullptr) {
                if (avi) indexed = e->pos;
                else indexedTime = ff::seconds(e->timestamp, ms->time_base) - zero;
            }
        }
        double first[2] = {std::nan(""), std::nan("")};
        bool mainSeen = false, keySent = false, decoded = false, broken = false, misplaced = false;
        // Packets of the main stream read in one go follow each other without holes: a jump
        // means the demuxer went over lost data.
        double lastMain = std::nan("");   // the decoding time of the last packet of the main stream read
        double decodedAt = std::nan("");  // the time of the first picture that decodes
        std::vector<std::pair<double, double>> jumps;
        double brokenAt = std::nan("");   // the time of the first picture that decodes with errors
        const auto receive = [&]() {
            while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
                const int64_t ft = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
                const double at = ff::seconds(ft, fmt->streams[streams[0]]->time_base) - zero;
                if (((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags) && !broken) {
                    broken = true;
                    brokenAt = at;
                }
                if (!decoded) decodedAt = at;
                decoded = true;
                av_frame_unref(frame.get());
            }
        };
        const auto follow = [&](const AVPacket* p) {
            const double d = ff::seconds(p->dts != AV_NOPTS_VALUE ? p->dts : p->pts, ms->time_base) - zero;
            if (!std::isfinite(d)) return;
            if (d > lastMain + hole) jumps.push_back({lastMain, d});
            if (!(d < lastMain)) lastMain = d;
        };
        for (int n = 0; n < 400; ++n) {
            const int r = av_read_frame(fmt, pkt.get());
            if (r == AVERROR(EAGAIN)) continue;
            if (r < 0) break;
            for (int k = 0; k < 2; ++k) {
                if (pkt->stream_index != streams[k] || std::isfinite(first[k])) continue;
                const AVStream* st = fmt->streams[streams[k]];
                const double pt = ff::seconds(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, st->time_base) - zero;
                if (std::isfinite(pt)) first[k] = pt;
            }
            if (pkt->stream_index == main) follow(pkt.get());
            if (pkt->stream_index == main && !mainSeen) {
                mainSeen = true;
                // The index names the chunk, the packet starts after its header.
                if (indexed >= 0 && pkt->pos >= 0 && (pkt->pos < indexed || pkt->pos > indexed + 16)) misplaced = true;
            }
            if (dec && pkt->stream_index == streams[0] && !decoded) {
                keySent = keySent || (pkt->flags & AV_PKT_FLAG_KEY);
                if (keySent) {
                    if (avcodec_send_packet(dec.get(), pkt.get()) < 0) broken = true;
                    receive();
                }
            }
            av_packet_unref(pkt.get());
            const bool sawAll = (streams[0] < 0 || std::isfinite(first[0])) && (streams[1] < 0 || std::isfinite(first[1]));
            if (sawAll && (!dec || decoded || broken)) break;
        }
        // A decoder with pictures to reorder gives a keyframe only once the pictures after it
        // came: one sent last (the reading stopped, or the file ends) is still in it.
        if (dec && keySent && !decoded && !broken) {
            avcodec_send_packet(dec.get(), nullptr);
            receive();
        }
        // Where the seek should have landed: at or before t; the sound of a picture seek may lie
        // a little after it (interleaving), never seconds.
        const double slack[2] = {0.5 + 2 / fps, streams[0] >= 0 ? 1.5 : 0.5};
        double lands = t;
        // A picture that decodes with errors well after t (the first keyframe after a seek that
        // landed between keyframes) is damage there, not at t: the data up to it read.
        const bool brokenLater = broken && std::isfinite(brokenAt) && brokenAt > t + slack[0];
        if (brokenLater) lose(brokenAt, brokenAt + 1 / fps);
        bool lost = misplaced || (broken && !brokenLater) || (dec && keySent && !decoded) || !std::isfinite(first[main == streams[0] ? 0 : 1]);
        for (int k = 0; k < 2; ++k)
            if (streams[k] >= 0 && std::isfinite(first[k]) && first[k] > t + slack[k]) {
                lost = true;
                lands = std::max(lands, first[k]);
            }
        // The keyframe the index placed there gave no picture: the first one comes from later
        // data. (Where the demuxer finds keyframes by reading, it lands on the next one.)
        if (indexesAll && std::isfinite(decodedAt) && decodedAt > t + slack[0]) {
            lost = true;
            lands = std::max(lands, decodedAt);
        }
        if (!lost && sound && streams[0] >= 0) lost = !soundReadsAt(fmt, streams[1], sound.get(), t, zero, pkt.get(), frame.get());
        const int m = main == streams[0] ? 0 : 1;
        for (const auto& [from, to] : jumps) lose(from, to);
        // A keyframe the index names that is not there: the demuxer went on to the next data
        // it could read.
        if (!lost && std::isfinite(indexedTime) && std::isfinite(first[m]) && first[m] > indexedTime + std::max(0.25, 3 / fps)) {
            lose(indexedTime, first[m]);
            continue;
        }
        if (lost) {
            lose(std::max(0.0, t - half), std::max(lands, t + half));
            continue;
        }
        // Landed before t: the data must run on up to it (a file that indexes every packet
        // was sought again for its sound, and lands where its index says anyway).
        for (int n = 0, again = 0; !sound && std::isfinite(lastMain) && lastMain < t && jumps.empty() && n < 4000;) {
            const int r = av_read_frame(fmt, pkt.get());
            if (r == AVERROR(EAGAIN) && ++again < ff::kMaxAgain) continue;
            if (r < 0) break;
            if (pkt->stream_index == main) {
                ++n;
                follow(pkt.get());
            }
            av_packet_unref(pkt.get());
        }
        if (!jumps.empty()) lose(jumps.front().first, jumps.front().second);
    }
    if (sought)
        for (double t : unfound) lose(std::max(0.0, t - half), t + half);
    std::sort(out.begin(), out.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& s : out) {
        if (!merged.empty() && merged.back().second >= s.first - 1e-6) merged.back().second = std::max(merged.back().second, s.second);
        else merged.push_back(s);
    }
    out = merged;
}

// Whether an MPEG stream file stops inside its last packet: a camera or recorder that lost
// power mid-write. These files state no length of their own, so the cut shows only there.
// Transport streams are whole packets of 188 bytes (192 in .m2ts, with a time code before
// each, or 204 with check bytes); a program stream's last pack or PES packet must end within
// the file, and a whole one often ends with the program end code.
bool endsMidPacket(const QString& path, const char* container)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    if (std::strcmp(container, "mpegts") == 0) {
        const QByteArray head = f.read(1024);
        for (const int unit : {188, 192, 204}) {
            const int at = unit == 192 ? 4 : 0;   // .m2ts: a 4-byte time code, then the sync byte
            if (head.size() <= at + 2 * unit || head[at] != 0x47 || head[at + unit] != 0x47 || head[at + 2 * unit] != 0x47)
                continue;
            if (size % unit != 0) return true;
            // Whole packets, but the last is no packet: the data ends in lost bytes.
            char sync = 0;
            return !f.seek(size - unit + at) || !f.getChar(&sync) || sync != 0x47;
        }
        return false;
    }
    if (std::strcmp(container, "mpeg") != 0) return false;
    const qint64 from = std::max<qint64>(0, size - 256 * 1024);
    f.seek(from);
    const QByteArray tail = f.read(size - from);
    const auto code = [&](qsizetype i) {
        return i + 4 <= tail.size() && tail[i] == 0 && tail[i + 1] == 0 && tail[i + 2] == 1 ? int(uchar(tail[i + 3])) : -1;
    };
    // The length of the pack header or packet at i, as far as the tail shows it; 0 when no
    // system start code (00 00 01 B9 and above; the codes of the pictures inside stay below B9)
    // is there. The codes also occur inside packets' data: only those where the one before
    // ends are starts.
    const auto unit = [&](qsizetype i) -> qsizetype {
        const int c = code(i);
        if (c < 0xB9) return 0;
        if (c == 0xB9) return 4;                                              // the program end code
        if (c == 0xBA) {                                                      // pack header
            if (i + 14 > tail.size()) return 14;
            return (uchar(tail[i + 4]) & 0xC0) == 0x40 ? 14 + (uchar(tail[i + 13]) & 7) : 12;   // MPEG-2 : MPEG-1
        }
        if (i + 6 > tail.size()) return 6;
        return 6 + ((uchar(tail[i + 4]) << 8) | uchar(tail[i + 5]));
    };
    // From the first pack header that starts a run of whole units, walk to the end: the last
    // unit must end where the file does. Shorter, it was cut; followed by no start code, what
    // follows is lost data.
    for (qsizetype i = 0; i + 4 <= tail.size(); ++i) {
        if (code(i) != 0xBA) continue;
        qsizetype at = i;
        int units = 0;
        while (at < tail.size() && unit(at) > 0) {
            at += unit(at);
            ++units;
        }
        if (at == tail.size()) return false;
        // A code inside a packet's data leads nowhere within a few units; the file's first
        // pack is no such code.
        if (units >= 4 || (i == 0 && from == 0)) return true;
    }
    // No run of packs in the last quarter megabyte: the data ends in lost bytes.
    return true;
}

// The media time up to which the packets a file's index names lie inside the file, over the
// given streams: where a file cut short stops.
double indexedEnd(AVFormatContext* fmt, const int streams[2], double zero)
{
    const int64_t size = avio_size(fmt->pb);
    double end = 0;
    for (int k = 0; k < 2 && size > 0; ++k) {
        if (streams[k] < 0) continue;
        AVStream* st = fmt->streams[streams[k]];
        const int n = avformat_index_get_entries_count(st);
        for (int i = 0; i < n; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            if (!e || e->pos + e->size > size) continue;
            const double t = ff::seconds(e->timestamp, st->time_base) - zero;
            // The packet after it starts where this one ends.
            const AVIndexEntry* next = i + 1 < n ? avformat_index_get_entry(st, i + 1) : nullptr;
            const double until = next ? ff::seconds(next->timestamp, st->time_base) - zero : t;
            if (std::isfinite(until)) end = std::max(end, std::max(t, until));
        }
    }
    return end;
}

// The length a container's header promises beyond its duration: an AVI header counts the
// frames written, which the reader no longer trusts once the index at the end is lost.
double headerLength(const AVFormatContext* fmt, int video)
{
    if (video < 0 || std::strcmp(fmt->iformat->name, "avi") != 0) return 0;
    const AVStream* st = fmt->streams[video];
    const AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (st->nb_frames <= 0 || r.num <= 0 || r.den <= 0) return 0;
    return double(st->nb_frames) / av_q2d(r);
}
} // namespace

Readable checkReadable(const QString& path)
{
    Readable out;
    out.damaged = true;
    try {
        ff::FormatPtr fmt = ff::openInput(path);
        const double zero = ff::mediaOrigin(fmt.get());
        const double d = ff::seconds(fmt->duration, AVRational{1, AV_TIME_BASE});
        out.promised = std::isfinite(d) && d > 0 ? d : 0;
        int streams[2] = {ff::firstStream(fmt.get(), AVMEDIA_TYPE_VIDEO), ff::firstStream(fmt.get(), AVMEDIA_TYPE_AUDIO)};
        if (streams[0] >= 0 && (fmt->streams[streams[0]]->disposition & AV_DISPOSITION_ATTACHED_PIC)) streams[0] = -1;
        if (streams[0] < 0 && streams[1] < 0) return out;
        for (int k = 0; k < 2; ++k) {
            if (streams[k] < 0) continue;
            const double sd = ff::seconds(fmt->streams[streams[k]]->duration, fmt->streams[streams[k]]->time_base);
            if (!(out.promised > 0) && std::isfinite(sd) && sd > 0) out.promised = sd;
        }
        out.promised = std::max(out.promised, headerLength(fmt.get(), streams[0]));
        const Beginning begins[2] = {beginningOf(path, streams[0]), beginningOf(path, streams[1])};
        if (!begins[0].decodes || !begins[1].decodes) return out;
        // A picture that decodes whole only well after its first packet lost its beginning
        // (a transport stream whose first kilobytes are gone reads from its next keyframe).
        if (streams[0] >= 0 && std::isfinite(begins[0].packet)
            && !(begins[0].frame <= std::max(begins[0].packet, 0.0) + kLateStart))
            out.stretches.push_back({std::max(begins[0].packet, 0.0), std::isfinite(begins[0].frame) ? begins[0].frame : out.promised});
        probeMiddle(fmt.get(), streams, out.promised, zero, out.stretches);

        // The packets of the last seconds: where each stream really ends.
        const double from = std::max(0.0, out.promised - 3.0) + zero;
        if (av_seek_frame(fmt.get(), -1, int64_t(from * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(fmt.get(), -1, INT64_MIN, AVSEEK_FLAG_BACKWARD);
        double ends[2] = {0, 0};
        ff::PacketPtr pkt = ff::newPacket();
        for (int again = 0, r; (r = av_read_frame(fmt.get(), pkt.get())) >= 0 || (r == AVERROR(EAGAIN) && ++again < ff::kMaxAgain);) {
            if (r < 0) continue;
            for (int k = 0; k < 2; ++k) {
                if (pkt->stream_index != streams[k] || streams[k] < 0) continue;
                const AVStream* st = fmt->streams[streams[k]];
                const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                const double end = ff::seconds(ts, st->time_base) + std::max(0.0, ff::seconds(pkt->duration, st->time_base));
                if (std::isfinite(end)) ends[k] = std::max(ends[k], end - zero);
            }
            av_packet_unref(pkt.get());
        }
        // The file reads as far as its longer stream: a sound that legitimately ends a little
        // before the picture (or the other way round) is not damage.
        out.readable = std::max(ends[0], ends[1]);
        // A file that indexes every packet (MP4, QuickTime) and was cut short: a seek near its
        // end finds no data there. Its data reads as far as the packets the index places inside
        // the file.
        if (std::strstr(fmt->iformat->name, "mov") && fmt->pb && out.promised - out.readable > 0.5)
            out.readable = std::max(out.readable, indexedEnd(fmt.get(), streams, zero));
        // MPEG streams have no index: a seek by timestamps that meets lost data before the end
        // finds nothing after it. Their last packets are read from the file's last bytes.
        const bool mpeg = std::strcmp(fmt->iformat->name, "mpegts") == 0 || std::strcmp(fmt->iformat->name, "mpeg") == 0;
        if (mpeg && out.promised - out.readable > 0.5) {
            // A fresh reader: the one that met the lost data may have given up on the file.
            ff::FormatPtr tail = ff::openInput(path);
            const int64_t size = tail->pb ? avio_size(tail->pb) : -1;
            if (size > 0 && av_seek_frame(tail.get(), -1, std::max<int64_t>(0, size - std::max<int64_t>(256 * 1024, size / 50)),
                                          AVSEEK_FLAG_BYTE) >= 0) {
                // The transport stream demuxer asks again while it finds its packets' starts.
                for (int again = 0, r; (r = av_read_frame(tail.get(), pkt.get())) >= 0 || (r == AVERROR(EAGAIN) && ++again < ff::kMaxAgain);) {
                    if (r < 0) continue;
                    for (int k = 0; k < 2; ++k) {
                        if (pkt->stream_index != streams[k] || streams[k] < 0) continue;
                        const AVStream* st = tail->streams[streams[k]];
                        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                        const double end = ff::seconds(ts, st->time_base) + std::max(0.0, ff::seconds(pkt->duration, st->time_base));
                        if (std::isfinite(end)) out.readable = std::max(out.readable, end - zero);
                    }
                    av_packet_unref(pkt.get());
                }
            }
        }
        // A second, or 2 % of a long file, of slack for the container's rounding.
        out.damaged = !(out.readable > 0) || out.promised - out.readable > std::max(1.0, 0.02 * out.promised) ||
                      endsMidPacket(path, fmt->iformat->name);
        if (!out.damaged) out.readable = std::max(out.readable, out.promised);
        // Damage inside: what reads after it still plays, so the length stays.
        std::vector<std::pair<double, double>> inside;
        for (const auto& st : out.stretches)
            if (st.first < out.readable) inside.push_back({st.first, std::min(st.second, out.readable)});
        out.stretches = inside;
        if (!out.stretches.empty()) out.damaged = true;
        for (const auto& st : out.stretches)
            damage::note(path, damage::Stream::File, st.first,
                         QStringLiteral("“%1” is damaged from %2 s to %3 s.")
                             .arg(QFileInfo(path).fileName()).arg(st.first, 0, 'f', 2).arg(st.second, 0, 'f', 2),
                         st.second);
    } catch (const Error&) {
        out.damaged = true;
    }
    return out;
}

const QStringList& movieExtensions()
{
    static const QStringList list = {"mov", "mp4", "m4v", "mkv", "webm", "avi", "mpg", "mpeg", "mts", "m2ts", "ts"};
    return list;
}

bool isMovieName(const QString& name)
{
    return movieExtensions().contains(QFileInfo(name).suffix().toLower());
}

QString movieFilter()
{
    QStringList out;
    for (const QString& e : movieExtensions()) out << QStringLiteral("*.") + e;
    return out.join(u' ');
}

} // namespace sk::media
