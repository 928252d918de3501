#pragma once
#include <QString>
#include <opencv2/dnn.hpp>

namespace sk::CameraFX {

// A TensorFlow Lite model file read into an OpenCV network. Covers the operators of small
// image-to-image networks such as MediaPipe's selfie segmentation: convolution, depthwise
// convolution, transposed convolution with bias, add, multiply, ReLU, ReLU6, hard-swish,
// sigmoid, average pooling, bilinear resize, and float16 weights. The network takes one
// N × C × H × W float blob and gives one back.
struct TfliteNet {
    cv::dnn::Net net;
    int width = 0, height = 0, channels = 0;   // the input's size
    std::string output;                         // the output layer's name
};

// Throws sk::Error (CorruptFile, Unsupported) when the file can't be read or uses other operators.
TfliteNet loadTflite(const QString& path);

} // namespace sk::CameraFX
