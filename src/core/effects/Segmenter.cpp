/*
 * Turns a camera frame into a map of where a person is, by running a TensorFlow Lite network
 * through OpenCV. run() asks net() for the network of the wanted level; net() finds the file with
 * modelPath(), tries to load it once and keeps either the network or the reason it is missing.
 * available() and status() go through the same net(), so whichever call comes first pays for the
 * load.
 */
#include "effects/Segmenter.h"
#include "effects/TfliteNet.h"
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <opencv2/imgproc.hpp>

namespace sk::CameraFX {

struct Segmenter::Net {
    TfliteNet model;
};

Segmenter::Segmenter() = default;
// Defined here, where Net is complete: the header only declares it, and unique_ptr needs the full
// type to delete it.
Segmenter::~Segmenter() = default;

QStringList Segmenter::modelDirs()
{
    QStringList dirs;
    const QString env = qEnvironmentVariable("SKEINLY_MODEL_DIR");
    if (!env.isEmpty()) return {env};   // set: the only place looked at
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty()) data = QDir::home().filePath(QStringLiteral(".local/share"));
    dirs << QDir(data).filePath(QStringLiteral("skeinly/models"));
    dirs << QStringLiteral("/usr/local/share/skeinly/models") << QStringLiteral("/usr/share/skeinly/models");
    return dirs;
}

QString Segmenter::modelPath(bool best)
{
    const QString name = best ? QStringLiteral("selfie_segmentation.tflite")
                              : QStringLiteral("selfie_segmentation_landscape.tflite");
    // The first folder that has the file wins, so a copy in the user's data folder hides a
    // system-wide one.
    for (const QString& d : modelDirs()) {
        const QString p = QDir(d).filePath(name);
        if (QFileInfo(p).isFile()) return p;
    }
    return {};
}

Segmenter::Net* Segmenter::net(bool best)
{
    const int i = best ? 1 : 0;
    if (!tried_[i]) {
        // Set before loading, so a failed attempt is not repeated: a model installed later is seen
        // only by a new Segmenter.
        tried_[i] = true;
        const QString path = modelPath(best);
        if (path.isEmpty()) {
            why_[i] = QStringLiteral("Background effects need the person-segmentation model, which isn’t installed "
                                     "on this computer (scripts/fetch-models.sh installs it).");
        } else {
            try {
                auto n = std::make_unique<Net>();
                n->model = loadTflite(path);
                nets_[i] = std::move(n);
            } catch (const std::exception& e) {
                if (qEnvironmentVariableIsSet("SKEINLY_TFLITE_DUMP")) qWarning("%s", e.what());
                why_[i] = QStringLiteral("Background effects are off: the person-segmentation model couldn’t be read.");
            }
        }
    }
    return nets_[i].get();
}

bool Segmenter::available(bool best) { return net(best) != nullptr; }

QString Segmenter::status()
{
    net(false);
    return why_[0];
}

cv::Mat Segmenter::run(const cv::Mat& bgra, bool best)
{
    Net* n = net(best);
    if (!n && best) n = net(false);   // the accurate network missing: the balanced one will do
    if (!n || bgra.empty()) return {};
    TfliteNet& m = n->model;
    try {
        cv::Mat small, rgb;
        cv::resize(bgra, small, cv::Size(m.width, m.height), 0, 0, cv::INTER_AREA);
        cv::cvtColor(small, rgb, cv::COLOR_BGRA2RGB);
        const cv::Mat blob = cv::dnn::blobFromImage(rgb, 1 / 255.0);
        m.net.setInput(blob);
        const cv::Mat out = m.net.forward(m.output);
        if (out.dims != 4 || out.size[2] <= 0 || out.size[3] <= 0) return {};
        cv::Mat prob(out.size[2], out.size[3], CV_32F, const_cast<float*>(out.ptr<float>(0, 0)));
        // prob only borrows out's memory and does not keep it alive; the clone owns its values.
        return prob.clone();
    } catch (const cv::Exception&) {
        return {};
    }
}

} // namespace sk::CameraFX
