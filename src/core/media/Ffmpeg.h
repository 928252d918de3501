#pragma once
// Thin RAII wrappers over the FFmpeg C API, shared by the readers of this folder (and by the
// writers). Everything that opens a media file goes through `openInput`, which allows only the
// "file" protocol and the demuxers a recording can need.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <QString>
#include <memory>

namespace sk::media::ff {

struct FormatCloser { void operator()(AVFormatContext* c) const { avformat_close_input(&c); } };
struct CodecCloser { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct PacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct SwrFree { void operator()(SwrContext* s) const { swr_free(&s); } };
struct SwsFree { void operator()(SwsContext* s) const { sws_freeContext(s); } };

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

PacketPtr newPacket();
FramePtr newFrame();

// Silences FFmpeg's own logging once per process (SK_FFMPEG_LOG=1 keeps warnings).
void quietLogs();

// FFmpeg's text for an error code.
QString errorText(int code);

// Opens a media file for reading and reads its stream information. Only local files are
// opened (protocol whitelist "file"), only through the demuxers of recordings, pictures and
// sound files; playlists, concat lists and external data references are never followed.
// Throws sk::Error (NoSuchFile for a missing file, Media otherwise).
FormatPtr openInput(const QString& path);

// How many times in a row a read may ask to be repeated (AVERROR(EAGAIN)): a transport stream's
// demuxer does so once for every 64 KB of lost data it searches for its packets' starts, so
// this lets it search some gigabytes.
constexpr int kMaxAgain = 1 << 16;

// The first stream of a type, or -1.
int firstStream(const AVFormatContext* fmt, AVMediaType type);
// Tells the demuxer to drop the packets of every stream but `keep`.
void discardOthers(AVFormatContext* fmt, int keep);

// An opened decoder for a stream; `threads` 0 lets FFmpeg choose. Throws sk::Error.
CodecPtr openDecoder(const AVStream* st, int threads = 0);

// Clockwise rotation in degrees (0, 90, 180, 270) that makes the stream's pictures upright,
// from its display matrix.
int rotationOf(const AVStream* st);

// Where media time 0 lies on a file's timestamps, in seconds. MP4 and QuickTime files place
// their streams by their edit lists, so their timestamps are media time as they stand; other
// containers count from their first timestamp (an MP3's encoder delay, a stream that starts
// late), as every player does.
double mediaOrigin(const AVFormatContext* fmt);

// Seconds of a timestamp in a time base; NaN for AV_NOPTS_VALUE.
double seconds(int64_t ts, AVRational tb);

} // namespace sk::media::ff
