/*
 * Reads a TensorFlow Lite file and rebuilds its graph as an OpenCV network. loadTflite() uses Flat
 * to find the tables in the file, and collects the operator codes, the tensors and the constant
 * data before it walks the operators in file order. For an operator that computes something it
 * fills a LayerParams and hands it to Builder, which adds the layer and links it to the layers
 * that made its inputs. This works only when an operator comes after those producing its inputs.
 * Shapes in the file are N, H, W, C while OpenCV works in N, C, H, W, so weights are reordered and
 * axes renumbered on the way.
 */
#include "effects/TfliteNet.h"
#include "util/Error.h"
#include <QFile>
#include <cmath>
#include <cstring>
#include <map>
#include <opencv2/core/hal/interface.h>

namespace sk::CameraFX {

namespace {

Error corrupt(const QString& what) { return Error::corruptFile(QStringLiteral("Model file: %1").arg(what)); }

// A bounds-checked reader of the FlatBuffers layout TensorFlow Lite files use.
class Flat {
public:
    explicit Flat(const QByteArray& b) : b_(b) {}

    template <class T> T at(size_t pos) const
    {
        // The second test catches a position so large that adding the size wraps round to a small
        // number, which the first test alone would let through.
        if (pos + sizeof(T) > size_t(b_.size()) || pos + sizeof(T) < pos) throw corrupt("truncated");
        T v;
        // Copied rather than read through a cast pointer, because pos need not be aligned for T.
        std::memcpy(&v, b_.constData() + pos, sizeof(T));
        return v;
    }
    // Offsets count from the place they are stored: a 12 read at position 100 points to 112.
    size_t deref(size_t pos) const { return pos + at<uint32_t>(pos); }
    size_t root() const { return deref(0); }

    // Position of field `i` of the table at `t`, or 0 when absent.
    size_t field(size_t t, int i) const
    {
        // A table starts with the signed distance back to its vtable, which lists where each field
        // lies. Two 16-bit sizes come first there, so field 3 has its slot at 4 + 2 × 3 = 10.
        const size_t vt = size_t(int64_t(t) - at<int32_t>(t));
        const uint16_t vsize = at<uint16_t>(vt);
        const size_t slot = 4 + 2 * size_t(i);
        // A vtable too short for the slot means the writer knew no such field or left out the
        // trailing ones; it counts as absent, just like a stored offset of 0.
        if (slot + 2 > vsize) return 0;
        const uint16_t off = at<uint16_t>(vt + slot);
        return off ? t + off : 0;
    }
    // Writers may leave out a field that holds its default, so `missing` is an ordinary value here
    // and not a sign of damage.
    template <class T> T scalar(size_t t, int i, T missing) const
    {
        const size_t p = field(t, i);
        return p ? at<T>(p) : missing;
    }
    // A referenced table, vector or string: its position, 0 when absent.
    size_t ref(size_t t, int i) const
    {
        const size_t p = field(t, i);
        return p ? deref(p) : 0;
    }
    uint32_t length(size_t vec) const { return vec ? at<uint32_t>(vec) : 0; }
    // Entries are 4-byte offsets after the 4-byte count, each relative to its own place: entry 2
    // is read at vec + 12. k is not compared with the length here, so callers check it first.
    size_t tableAt(size_t vec, uint32_t k) const { return deref(vec + 4 + 4 * size_t(k)); }
    std::vector<int> ints(size_t t, int i) const
    {
        const size_t v = ref(t, i);
        std::vector<int> out(length(v));
        for (uint32_t k = 0; k < out.size(); ++k) out[k] = at<int32_t>(v + 4 + 4 * size_t(k));
        return out;
    }
    QByteArray bytes(size_t t, int i) const
    {
        const size_t v = ref(t, i);
        const uint32_t n = length(v);
        // A count that runs past the end of the file gives an empty result instead of an error; a
        // tensor with such a buffer is then treated as having no stored data.
        if (!v || v + 4 + n > size_t(b_.size())) return {};
        return b_.mid(qsizetype(v + 4), qsizetype(n));
    }
    QString string(size_t t, int i) const { return QString::fromUtf8(bytes(t, i)); }

private:
    // Only a reference: the bytes must outlive the reader, as they do in loadTflite().
    const QByteArray& b_;
};

// The values are the operator codes stored in the file, so they are fixed by the format and can't
// be renumbered.
enum Op {
    ADD = 0, AVERAGE_POOL_2D = 1, CONV_2D = 3, DEPTHWISE_CONV_2D = 4, DEQUANTIZE = 6, LOGISTIC = 14, MEAN = 40,
    MUL = 18, RELU = 19, RELU6 = 21, RESIZE_BILINEAR = 23, CUSTOM = 32, TRANSPOSE_CONV = 67, HARD_SWISH = 117,
};

// Widens a 16-bit float to 32 bits by rebuilding its bits. The exponent bias goes from 15 to 127,
// hence the 112: 0x3C00 has exponent 15, which becomes 127, and the result is 1.0.
float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    int exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ff;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) bits = sign;
        else {
            // A subnormal has no implicit leading 1, so the mantissa is shifted until one appears
            // and the exponent drops with each shift. 0x0200 takes one shift, giving exponent -1 +
            // 1 + 112 = 112, which is 2^-15.
            while (!(mant & 0x400)) { mant <<= 1; --exp; }
            mant &= 0x3ff;
            bits = sign | uint32_t(exp + 1 + 112) << 23 | mant << 13;
        }
    } else if (exp == 31) {
        // Infinity and NaN: the exponent is all ones in both formats, and the kept mantissa tells
        // them apart.
        bits = sign | 0x7f800000 | mant << 13;
    } else {
        bits = sign | uint32_t(exp + 112) << 23 | mant << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A tensor as the file describes it: shape in the file's own order, element type code, and the
// index of the buffer that holds its data if it is a constant.
struct Tensor {
    std::vector<int> shape;
    int type = 0;
    uint32_t buffer = 0;
    QString name;
};

// The network under construction. A tensor index is looked up in `produced` when it is computed
// and in `constants` when its values are stored in the file.
struct Builder {
    cv::dnn::Net net;
    std::map<int, std::pair<int, int>> produced;   // tensor → (layer id, output)
    std::map<int, cv::Mat> constants;              // tensor → float data, TFLite shape
    int count = 0;

    // One counter serves all kinds, so names never repeat (conv_1, ReLU_2, conv_3). Layers are
    // found by name, also when the result is asked for.
    QString fresh(const char* kind) { return QStringLiteral("%1_%2").arg(kind).arg(++count); }

    std::pair<int, int> source(int tensor) const
    {
        const auto it = produced.find(tensor);
        if (it == produced.end()) throw corrupt(QStringLiteral("tensor %1 is used before it is made").arg(tensor));
        return it->second;
    }

    // inputs[k] is connected to input k of the layer, so their order matters for layers that treat
    // their inputs differently, such as Scale. Each input must already be in `produced`; a
    // constant passed here is refused by source().
    int add(const QString& name, const char* type, cv::dnn::LayerParams& lp, const std::vector<int>& inputs)
    {
        lp.name = name.toStdString();
        lp.type = type;
        const int id = net.addLayer(lp.name, lp.type, lp);
        for (size_t k = 0; k < inputs.size(); ++k) {
            const auto [l, o] = source(inputs[k]);
            net.connect(l, o, id, int(k));
        }
        return id;
    }

    // Adds the fused activation after a layer; returns the (layer, output) of the result.
    std::pair<int, int> activation(int layer, int act)
    {
        const char* type = act == 1 ? "ReLU" : act == 3 ? "ReLU6" : nullptr;
        // Without an activation the layer's own output is the result. Otherwise the caller must
        // record the returned pair in `produced`, or later operators would read the values from
        // before the activation.
        if (act == 0) return {layer, 0};
        if (!type) throw Error::unsupported(QStringLiteral("Model file: fused activation %1").arg(act));
        cv::dnn::LayerParams lp;
        if (act == 3) { lp.set("min_value", 0.0f); lp.set("max_value", 6.0f); }
        lp.name = fresh(type).toStdString();
        lp.type = type;
        const int id = net.addLayer(lp.name, lp.type, lp);
        net.connect(layer, 0, id, 0);
        return {id, 0};
    }

    cv::Mat constant(int tensor) const
    {
        const auto it = constants.find(tensor);
        if (it == constants.end()) throw corrupt(QStringLiteral("tensor %1 holds no weights").arg(tensor));
        return it->second;
    }
};

// NHWC-style TFLite weights [a, b, c, d] reordered by `order` into a 4-D float blob.
cv::Mat reorder(const cv::Mat& w, const std::vector<int>& shape, std::array<int, 4> order)
{
    if (shape.size() != 4) throw corrupt("weights of an unexpected shape");
    int dims[4];
    for (int k = 0; k < 4; ++k) dims[k] = shape[size_t(order[size_t(k)])];
    cv::Mat out(4, dims, CV_32F);
    const float* src = w.ptr<float>();
    float* dst = out.ptr<float>();
    // s[i] is how far apart neighbours along source axis i lie in the flat data. For shape [8, 3,
    // 3, 16] that is 144, 48, 16 and 1; with order {0, 3, 1, 2}, output position (1, 2, 0, 1)
    // reads 1 × 144 + 2 × 1 + 0 × 48 + 1 × 16 = 162.
    const int s[4] = {shape[1] * shape[2] * shape[3], shape[2] * shape[3], shape[3], 1};
    size_t n = 0;
    for (int a = 0; a < dims[0]; ++a)
        for (int b = 0; b < dims[1]; ++b)
            for (int c = 0; c < dims[2]; ++c)
                for (int d = 0; d < dims[3]; ++d) {
                    const int idx[4] = {a, b, c, d};
                    int srcIdx = 0;
                    for (int k = 0; k < 4; ++k) srcIdx += idx[k] * s[order[size_t(k)]];
                    dst[n++] = src[srcIdx];
                }
    return out;
}

void setPadding(cv::dnn::LayerParams& lp, int tflitePadding)
{
    lp.set("pad_mode", tflitePadding == 0 ? "SAME" : "VALID");
}

} // namespace

TfliteNet loadTflite(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Error::noSuchFile(QStringLiteral("The model “%1” can’t be read.").arg(path));
    // Checked before readAll(), so an oversized file is never brought into memory.
    if (f.size() > 64 * 1024 * 1024) throw corrupt("too large");
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 8 || bytes.mid(4, 4) != "TFL3") throw corrupt("not a TensorFlow Lite model");
    const Flat fb(bytes);
    const bool dump = qEnvironmentVariableIsSet("SKEINLY_TFLITE_DUMP");

    const size_t model = fb.root();
    const size_t codesV = fb.ref(model, 1), subgraphsV = fb.ref(model, 2), buffersV = fb.ref(model, 4);
    if (fb.length(subgraphsV) < 1) throw corrupt("no graph");
    struct Code { int builtin; QString custom; };
    std::vector<Code> codes;
    for (uint32_t k = 0; k < fb.length(codesV); ++k) {
        const size_t c = fb.tableAt(codesV, k);
        const int deprecated = fb.scalar<int8_t>(c, 0, 0);
        const int builtin = fb.scalar<int32_t>(c, 3, 0);
        // The code may sit in the older 8-bit field, the newer 32-bit one or both, and an absent
        // one reads as 0, so the larger is the real code: 3 and 0 give 3.
        codes.push_back({std::max(deprecated, builtin), fb.string(c, 1)});
    }
    auto bufferData = [&](uint32_t index) -> QByteArray {
        // Computed tensors have no data behind their index, so an empty result is the normal
        // answer for them.
        if (index >= fb.length(buffersV)) return {};
        return fb.bytes(fb.tableAt(buffersV, index), 0);
    };

    const size_t g = fb.tableAt(subgraphsV, 0);
    const size_t tensorsV = fb.ref(g, 0), opsV = fb.ref(g, 3);
    std::vector<Tensor> tensors;
    for (uint32_t k = 0; k < fb.length(tensorsV); ++k) {
        const size_t t = fb.tableAt(tensorsV, k);
        tensors.push_back({fb.ints(t, 0), fb.scalar<int8_t>(t, 1, 0), fb.scalar<uint32_t>(t, 2, 0), fb.string(t, 3)});
    }
    const std::vector<int> inputs = fb.ints(g, 1), outputs = fb.ints(g, 2);
    // Segmenter sets one picture and reads one map; further inputs or outputs would have no layer
    // to go to.
    if (inputs.size() != 1 || outputs.size() != 1) throw Error::unsupported("Model file: one input and one output expected");
    auto checkTensor = [&](int i) -> const Tensor& {
        if (i < 0 || size_t(i) >= tensors.size()) throw corrupt("tensor index out of range");
        return tensors[size_t(i)];
    };

    Builder b;
    // Weights and constants: float32, or float16 turned into float32.
    for (size_t i = 0; i < tensors.size(); ++i) {
        const Tensor& t = tensors[i];
        const QByteArray data = bufferData(t.buffer);
        if (data.isEmpty()) continue;
        size_t n = 1;
        for (int d : t.shape) n *= size_t(std::max(d, 0));
        if (t.shape.empty()) n = 1;
        // One flat row in the file's order. The shape stays in the Tensor, and reorder() needs
        // both.
        cv::Mat m(1, int(n), CV_32F);
        if (t.type == 0 && size_t(data.size()) >= n * 4) {
            std::memcpy(m.data, data.constData(), n * 4);
        } else if (t.type == 1 && size_t(data.size()) >= n * 2) {
            for (size_t k = 0; k < n; ++k) {
                uint16_t h;
                std::memcpy(&h, data.constData() + 2 * k, 2);
                m.at<float>(int(k)) = halfToFloat(h);
            }
        } else if (t.type == 2 && size_t(data.size()) >= n * 4) {
            // Integers become floats too, so that axes and sizes can be read through the same
            // constants map as weights.
            for (size_t k = 0; k < n; ++k) {
                int32_t v;
                std::memcpy(&v, data.constData() + 4 * k, 4);
                m.at<float>(int(k)) = float(v);
            }
        } else {
            // Another element type, or too little data for the shape, leaves the tensor out of the
            // map; constant() throws if it is asked for it.
            continue;
        }
        b.constants[int(i)] = m;
    }

    const Tensor& in = checkTensor(inputs[0]);
    if (in.shape.size() != 4) throw Error::unsupported("Model file: the input is not an image");
    TfliteNet result;
    // The shape is [N, H, W, C], so height comes before width.
    result.height = in.shape[1];
    result.width = in.shape[2];
    result.channels = in.shape[3];
    b.net.setInputsNames({"input"});
    // Layer 0 of an OpenCV net is its input, so operators reading the graph's input connect there.
    b.produced[inputs[0]] = {0, 0};

    for (uint32_t k = 0; k < fb.length(opsV); ++k) {
        const size_t op = fb.tableAt(opsV, k);
        const uint32_t ci = fb.scalar<uint32_t>(op, 0, 0);
        if (ci >= codes.size()) throw corrupt("operator code out of range");
        const Code& code = codes[ci];
        const std::vector<int> ins = fb.ints(op, 1), outs = fb.ints(op, 2);
        // A negative index marks an optional input that was left out, such as a bias. Outputs have
        // no such case and are all checked.
        for (int i : ins) if (i >= 0) checkTensor(i);
        for (int o : outs) checkTensor(o);
        if (outs.empty()) throw corrupt("an operator without output");
        const size_t opt = fb.ref(op, 4);
        if (dump)
            qInfo("op %u: code %d %s in %s out %s", k, code.builtin, qPrintable(code.custom),
                  qPrintable(QString::number(ins.size())), qPrintable(tensors[size_t(outs[0])].name));
        cv::dnn::LayerParams lp;
        const int out = outs[0];
        auto isConst = [&](int t) { return b.constants.count(t) > 0; };

        switch (code.builtin) {
        case DEQUANTIZE: {
            if (!isConst(ins.at(0))) throw Error::unsupported("Model file: dequantising a computed tensor");
            // The values were already widened to float32 when the constants were read, so the
            // operator only gives them a second tensor index and adds no layer.
            b.constants[out] = b.constant(ins.at(0));
            break;
        }
        case CONV_2D:
        case DEPTHWISE_CONV_2D: {
            const bool dw = code.builtin == DEPTHWISE_CONV_2D;
            const Tensor& wt = checkTensor(ins.at(1));
            cv::Mat w = b.constant(ins.at(1));
            // conv: [O, H, W, I] → [O, I, H, W]; depthwise: [1, H, W, O] → [O, 1, H, W]
            const cv::Mat blob = dw ? reorder(w, wt.shape, {3, 0, 1, 2}) : reorder(w, wt.shape, {0, 3, 1, 2});
            const int outC = dw ? wt.shape[3] : wt.shape[0];
            lp.blobs.push_back(blob);
            const bool bias = ins.size() > 2 && ins[2] >= 0 && isConst(ins[2]);
            // The blobs are taken by position, weights first and bias second.
            if (bias) lp.blobs.push_back(b.constant(ins[2]).reshape(1, 1).clone());
            lp.set("bias_term", bias);
            lp.set("num_output", outC);
            lp.set("kernel_h", wt.shape[1]);
            lp.set("kernel_w", wt.shape[2]);
            setPadding(lp, fb.scalar<int8_t>(opt, 0, 0));
            lp.set("stride_w", fb.scalar<int32_t>(opt, 1, 1));
            lp.set("stride_h", fb.scalar<int32_t>(opt, 2, 1));
            // The depthwise options have the depth multiplier as field 3, which moves the
            // activation and the dilations one place further.
            const int act = fb.scalar<int8_t>(opt, dw ? 4 : 3, 0);
            lp.set("dilation_w", fb.scalar<int32_t>(opt, dw ? 5 : 4, 1));
            lp.set("dilation_h", fb.scalar<int32_t>(opt, dw ? 6 : 5, 1));
            if (dw) {
                const int mult = std::max(1, fb.scalar<int32_t>(opt, 3, 1));
                // One group for each input channel: 32 output channels with a multiplier of 2 make
                // 16 groups. The weights' second dimension of 1 fits only this grouping.
                lp.set("group", outC / mult);
            }
            const int id = b.add(b.fresh(dw ? "dwconv" : "conv"), "Convolution", lp, {ins.at(0)});
            b.produced[out] = b.activation(id, act);
            break;
        }
        case CUSTOM:
        case TRANSPOSE_CONV: {
            if (code.builtin == CUSTOM && code.custom != QLatin1String("Convolution2DTransposeBias"))
                throw Error::unsupported(QStringLiteral("Model file: custom operator %1").arg(code.custom));
            // Convolution2DTransposeBias: input, weights [O, H, W, I], bias; options: padding
            // (1 same, 2 valid), stride w, stride h as raw integers.
            const int inT = code.builtin == CUSTOM ? ins.at(0) : ins.at(2);
            const int wT = ins.at(1);
            const Tensor& wt = checkTensor(wT);
            // For a deconvolution the input channels come first: [O, H, W, I] becomes [I, O, H,
            // W], unlike the blob of a convolution.
            lp.blobs.push_back(reorder(b.constant(wT), wt.shape, {3, 0, 1, 2}));
            int padding = 1, sw = 1, sh = 1;
            if (code.builtin == CUSTOM) {
                const QByteArray c = fb.bytes(op, 5);
                // With shorter options the values above stay: same padding and strides of 1.
                if (c.size() >= 12) {
                    std::memcpy(&padding, c.constData(), 4);
                    std::memcpy(&sw, c.constData() + 4, 4);
                    std::memcpy(&sh, c.constData() + 8, 4);
                }
                // Turned into the numbering setPadding() expects, where 0 is same: 2 becomes 1,
                // and anything else becomes 0.
                padding = padding == 2 ? 1 : 0;
            } else {
                padding = fb.scalar<int8_t>(opt, 0, 0);
                sw = fb.scalar<int32_t>(opt, 1, 1);
                sh = fb.scalar<int32_t>(opt, 2, 1);
            }
            // The two forms order their inputs differently: the custom one has picture, weights,
            // bias at 0, 1, 2, the built-in one has the picture at 2 and the bias at 3.
            const int biasT = code.builtin == CUSTOM ? (ins.size() > 2 ? ins[2] : -1) : (ins.size() > 3 ? ins[3] : -1);
            const bool bias = biasT >= 0 && isConst(biasT);
            if (bias) lp.blobs.push_back(b.constant(biasT).reshape(1, 1).clone());
            lp.set("bias_term", bias);
            lp.set("num_output", wt.shape[0]);
            lp.set("kernel_h", wt.shape[1]);
            lp.set("kernel_w", wt.shape[2]);
            lp.set("stride_w", sw);
            lp.set("stride_h", sh);
            setPadding(lp, padding);
            const int id = b.add(b.fresh("deconv"), "Deconvolution", lp, {inT});
            b.produced[out] = {id, 0};
            break;
        }
        case ADD:
        case MUL: {
            const int act = fb.scalar<int8_t>(opt, 0, 0);
            const bool add = code.builtin == ADD;
            const int a = ins.at(0), c = ins.at(1);
            int id;
            if (isConst(a) || isConst(c)) {
                // A computed tensor with a per-channel (or single) constant.
                const int var = isConst(a) ? c : a, k = isConst(a) ? a : c;
                cv::Mat v = b.constant(k).reshape(1, 1).clone();
                const std::vector<int>& vs = checkTensor(var).shape;
                const int channels = vs.empty() ? 1 : vs.back();
                // A single value is repeated for each channel, since the layer is given one factor
                // or offset per channel: 0.5 for 16 channels becomes sixteen times 0.5.
                if (v.total() == 1) v = cv::Mat(1, channels, CV_32F, cv::Scalar(v.at<float>(0)));
                if (int(v.total()) != channels) throw Error::unsupported("Model file: constant of another shape");
                // Channels are the last axis in the file but axis 1 in OpenCV.
                lp.set("axis", 1);
                if (add) {
                    lp.set("bias_term", true);
                    // Scale computes x × first blob + second blob, so factors of 1 leave a plain
                    // addition.
                    lp.blobs.push_back(cv::Mat::ones(v.size(), CV_32F));
                    lp.blobs.push_back(v);
                } else {
                    lp.set("bias_term", false);
                    lp.blobs.push_back(v);
                }
                id = b.add(b.fresh(add ? "addc" : "mulc"), "Scale", lp, {var});
            } else {
                const Tensor& ta = checkTensor(a), & tc = checkTensor(c);
                if (ta.shape == tc.shape) {
                    lp.set("operation", add ? "sum" : "prod");
                    id = b.add(b.fresh(add ? "add" : "mul"), "Eltwise", lp, {a, c});
                } else if (!add) {
                    // x × per-channel gate [1, 1, 1, C]: the gate broadcasts over the picture.
                    const bool aSmall = ta.shape.size() == 4 && ta.shape[1] == 1 && ta.shape[2] == 1;
                    lp.set("axis", 0);
                    // The picture must be the first input and the gate the second. Multiplication
                    // doesn't mind the swap: [1, 1, 1, 16] times [1, 72, 128, 16] is connected as
                    // {c, a}.
                    id = b.add(b.fresh("gate"), "Scale", lp, aSmall ? std::vector<int>{c, a} : std::vector<int>{a, c});
                } else {
                    throw Error::unsupported("Model file: broadcast addition");
                }
            }
            b.produced[out] = b.activation(id, act);
            break;
        }
        case RELU:
        case RELU6:
        case LOGISTIC:
        case HARD_SWISH: {
            const char* type = code.builtin == RELU ? "ReLU" : code.builtin == RELU6 ? "ReLU6"
                             : code.builtin == LOGISTIC ? "Sigmoid" : "HardSwish";
            if (code.builtin == RELU6) { lp.set("min_value", 0.0f); lp.set("max_value", 6.0f); }
            b.produced[out] = {b.add(b.fresh(type), type, lp, {ins.at(0)}), 0};
            break;
        }
        case AVERAGE_POOL_2D: {
            lp.set("pool", "ave");
            setPadding(lp, fb.scalar<int8_t>(opt, 0, 0));
            lp.set("stride_w", fb.scalar<int32_t>(opt, 1, 1));
            lp.set("stride_h", fb.scalar<int32_t>(opt, 2, 1));
            lp.set("kernel_w", fb.scalar<int32_t>(opt, 3, 1));
            lp.set("kernel_h", fb.scalar<int32_t>(opt, 4, 1));
            // A window reaching over the edge is averaged over the pixels it really covers: with 2
            // of 4 inside, the sum is divided by 2.
            lp.set("ave_pad_included", false);
            const int id = b.add(b.fresh("pool"), "Pooling", lp, {ins.at(0)});
            b.produced[out] = b.activation(id, fb.scalar<int8_t>(opt, 5, 0));
            break;
        }
        case MEAN: {
            // Only the mean over the picture (squeeze-and-excite blocks): global average pooling.
            const cv::Mat axes = b.constant(ins.at(1));
            // Axes 1 and 2 are height and width in the file's order. The match is exact, so the
            // same axes written as 2, 1 or as negative numbers are refused.
            if (axes.total() != 2 || axes.at<float>(0) != 1 || axes.at<float>(1) != 2)
                throw Error::unsupported("Model file: mean over other axes");
            lp.set("pool", "ave");
            lp.set("global_pooling", true);
            b.produced[out] = {b.add(b.fresh("mean"), "Pooling", lp, {ins.at(0)}), 0};
            break;
        }
        case RESIZE_BILINEAR: {
            const cv::Mat size = b.constant(ins.at(1));
            if (size.total() != 2) throw corrupt("resize without a size");
            lp.set("interpolation", "bilinear");
            // The stored size is height, then width, and was turned into floats with the other
            // constants: [72, 128] arrives as 72.0 and 128.0.
            lp.set("height", int(size.at<float>(0)));
            lp.set("width", int(size.at<float>(1)));
            lp.set("align_corners", fb.scalar<uint8_t>(opt, 2, 0) != 0);
            lp.set("half_pixel_centers", fb.scalar<uint8_t>(opt, 3, 0) != 0);
            b.produced[out] = {b.add(b.fresh("resize"), "Resize", lp, {ins.at(0)}), 0};
            break;
        }
        default:
            // An unknown operator ends the load, as skipping it would leave its output tensor
            // without a source.
            throw Error::unsupported(QStringLiteral("Model file: operator %1").arg(code.builtin));
        }
    }
    b.source(outputs[0]);   // the output must have been made
    const auto [lastLayer, lastOut] = b.source(outputs[0]);
    (void)lastOut;
    // The network's result is its last layer; make sure that is the graph's output.
    std::vector<int> unconnected = b.net.getUnconnectedOutLayers();
    // The unconnected layers are those whose output no other layer reads. An output tensor that is
    // also used inside the graph is therefore refused.
    if (std::find(unconnected.begin(), unconnected.end(), lastLayer) == unconnected.end())
        throw corrupt("the output is not the network's last layer");
    result.net = b.net;
    // The name Segmenter::run() passes to forward() to get this layer's result.
    result.output = b.net.getLayer(lastLayer)->name;
    // Fixed to OpenCV's own code on the processor, whatever backend the installed library would
    // choose by default.
    result.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    result.net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return result;
}

} // namespace sk::CameraFX
