#pragma once
// Renders the frames of a built programme: for a file time t it takes the instruction that holds
// t, fills its background colour, draws each track's frame (the latest with a time at or before
// the track's media time) cropped, scaled and faded as its layer instruction says, and paints the
// overlay layer tree posed at t on top.
#include "exporting/Programme.h"
#include "media/YuvFrame.h"
#include <QImage>
#include <memory>

namespace sk::Exporter {

class Compositor {
public:
    struct Settings {
        // Decoder threads per file; 0 chooses one for every four processors the process may use,
        // at least one: the files are already read side by side, and more threads only take
        // turns with the encoder's (measured: with four processors, the decoders' own choice
        // made an export a tenth slower).
        int decoderThreads = 0;
        // A jump farther than this forward (or any jump back) seeks; nearer times are decoded
        // forward, so an export in frame order never seeks per frame.
        double seekAhead = 2.0;
        // Read the files of one frame on threads of their own (worth it with more than one core).
        bool parallel = true;
        // Convert only the part of each camera a tile shows, at the tile's size, straight from
        // the decoder's picture. Off: each whole picture is converted, then cropped and scaled
        // by the painter (slower; kept to compare against).
        bool tileConvert = true;
    };
    explicit Compositor(const Program& program);
    Compositor(const Program& program, Settings settings);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // The 1920 × 1080 frame at file time t (RGB32). Throws sk::Error when a file that the
    // programme uses cannot be opened; a frame that cannot be decoded leaves its layer out.
    QImage frame(double t);
    // The same, painted into `into` (made 1920 × 1080 RGB32 when it is not).
    void frame(double t, QImage& into);
    // The same frame composed in the encoders' form (4:2:0, BT.709 video range), the way an
    // export makes it: no picture is converted to RGB and back. Camera edges lie on even pixels.
    void frame(double t, media::YuvFrame& into);

    // Counts for tests: seeks and decoded frames over the compositor's life.
    int seeks() const;
    long long decoded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A contact sheet: one frame per `step` seconds over [from, to), in columns of `cols`, each
// frame scaled to `thumbWidth`.
QImage contactSheet(const Program& program, double from, double to, double step, int cols = 5, int thumbWidth = 384);

} // namespace sk::Exporter
