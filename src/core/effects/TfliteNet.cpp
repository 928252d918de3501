#include "effects/TfliteNet.h"
#include "util/Error.h"

namespace sk::CameraFX {

TfliteNet loadTflite(const QString& path)
{
    throw Error::unsupported(QStringLiteral("TensorFlow Lite models aren’t supported yet."));
}

} // namespace sk::CameraFX
