#pragma once
#include <QString>
#include <memory>
#include <opencv2/core.hpp>

namespace sk::CameraFX {

// Person segmentation with MediaPipe's selfie segmentation network (installed by
// scripts/fetch-models.sh). Two levels: the balanced one runs the landscape network (256 × 144),
// the accurate one the general network (256 × 256). One instance is not thread-safe; each render
// makes its own. Without a model the instance is unavailable and says why in status().
class Segmenter {
public:
    Segmenter();
    ~Segmenter();
    Segmenter(const Segmenter&) = delete;
    Segmenter& operator=(const Segmenter&) = delete;

    // Where the models are looked for: only $SKEINLY_MODEL_DIR when it is set; else the user's
    // data folder ($XDG_DATA_HOME or ~/.local/share, then skeinly/models), /usr/local/share and
    // /usr/share skeinly/models.
    static QStringList modelDirs();
    // The model file of a level, empty when not installed.
    static QString modelPath(bool best);

    // Whether a network can run (loads it on first use).
    bool available(bool best);
    // Empty when the balanced network loads, else the reason.
    QString status();

    // The person probability of a frame (8-bit BGRA) at the network's resolution: CV_32F, 0…1.
    // Empty when no network is available or it fails.
    cv::Mat run(const cv::Mat& bgra, bool best);

    struct Net;

private:
    std::unique_ptr<Net> nets_[2];
    bool tried_[2] = {false, false};
    QString why_[2];
    Net* net(bool best);
};

} // namespace sk::CameraFX
