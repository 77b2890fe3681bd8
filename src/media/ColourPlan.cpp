#include "media/ColourPlan.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace kavlo {

namespace {

constexpr int kHdLines = 720;

bool IsStandardDefinitionMatrix(AVColorSpace m) {
    return m == AVCOL_SPC_SMPTE170M || m == AVCOL_SPC_BT470BG;
}

// The names libavfilter's scale and zscale filters take.
const char* ScaleMatrixName(AVColorSpace m) {
    switch (m) {
    case AVCOL_SPC_BT709:
        return "bt709";
    case AVCOL_SPC_FCC:
        return "fcc";
    case AVCOL_SPC_SMPTE240M:
        return "smpte240m";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return "bt2020";
    default:
        return "bt601";
    }
}

const char* ZscaleMatrixName(AVColorSpace m) {
    switch (m) {
    case AVCOL_SPC_BT709:
        return "709";
    case AVCOL_SPC_BT2020_NCL:
        return "2020_ncl";
    case AVCOL_SPC_BT2020_CL:
        return "2020_cl";
    case AVCOL_SPC_BT470BG:
        return "470bg";
    default:
        return "170m";
    }
}

} // namespace

bool IsHdrTransfer(AVColorTransferCharacteristic transfer) {
    return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

TColourPlan PlanColour(const TColourDescription& source, int sourceHeight, int outputHeight, bool outputFullRange,
                       bool outputHighDepth) {
    TColourPlan plan;
    TColourDescription in = source;
    const bool hdSource = sourceHeight >= kHdLines;
    if (in.Matrix == AVCOL_SPC_UNSPECIFIED || in.Matrix == AVCOL_SPC_RESERVED || in.Matrix == AVCOL_SPC_RGB)
        in.Matrix = hdSource ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    if (in.Primaries == AVCOL_PRI_UNSPECIFIED || in.Primaries == AVCOL_PRI_RESERVED ||
        in.Primaries == AVCOL_PRI_RESERVED0)
        in.Primaries = in.Matrix == AVCOL_SPC_BT709                 ? AVCOL_PRI_BT709
                       : in.Matrix == AVCOL_SPC_BT470BG             ? AVCOL_PRI_BT470BG
                       : in.Matrix == AVCOL_SPC_BT2020_NCL          ? AVCOL_PRI_BT2020
                       : IsStandardDefinitionMatrix(in.Matrix) ? AVCOL_PRI_SMPTE170M
                                                                    : AVCOL_PRI_BT709;
    if (in.Transfer == AVCOL_TRC_UNSPECIFIED || in.Transfer == AVCOL_TRC_RESERVED ||
        in.Transfer == AVCOL_TRC_RESERVED0)
        in.Transfer = AVCOL_TRC_BT709;
    if (in.Range != AVCOL_RANGE_JPEG)
        in.Range = AVCOL_RANGE_MPEG;
    plan.Source = in;

    TColourDescription out = in;
    if (IsHdrTransfer(in.Transfer) && !outputHighDepth) {
        plan.ToneMap = true;
        out.Primaries = AVCOL_PRI_BT709;
        out.Transfer = AVCOL_TRC_BT709;
        out.Matrix = AVCOL_SPC_BT709;
    }
    // Only the matrix changes for a small picture; the colours meant (primaries, curve) stay.
    if (outputHeight < kHdLines && !IsStandardDefinitionMatrix(out.Matrix))
        out.Matrix = AVCOL_SPC_SMPTE170M;
    out.Range = outputFullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    plan.Output = out;
    plan.ConvertMatrix = !plan.ToneMap && ScaleMatrixName(in.Matrix) != std::string(ScaleMatrixName(out.Matrix));
    plan.ConvertRange = in.Range != out.Range;
    return plan;
}

std::string ToneMapFilter(const TColourDescription& source, AVColorSpace matrix, AVColorRange range,
                          AVPixelFormat outputFormat) {
    const AVColorSpace inMatrix = source.Matrix == AVCOL_SPC_UNSPECIFIED ? AVCOL_SPC_BT2020_NCL : source.Matrix;
    const std::string transferIn = source.Transfer == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
    const std::string primariesIn = source.Primaries == AVCOL_PRI_BT709 ? "709" : "2020";
    const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(outputFormat);
    const bool rgbOut = out && (out->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
    // Light is tone-mapped in linear BT.709 at 100 cd/m2 per unit. Mobius leaves everything up to
    // 30 cd/m2 exactly as it was and rolls only what lies above off smoothly towards the peak, so
    // skin and sky keep their brightness and colour where Hable darkens mid-tones by half and
    // Reinhard flattens them; desaturation stays off, or bright colours would fade to white.
    // Colours beyond BT.709 come out negative and highlights can overshoot: the 16-bit step
    // clamps them, so that the matrix cannot turn them into values below black or above white.
    std::string chain = "zscale=tin=" + transferIn + ":min=" + ZscaleMatrixName(inMatrix) + ":pin=" + primariesIn +
                        ":rin=" + (source.Range == AVCOL_RANGE_JPEG ? "full" : "limited") +
                        ":t=linear:npl=100,format=gbrpf32le,zscale=p=709,tonemap=mobius:desat=0,format=gbrp16le,"
                        "zscale=t=709";
    if (rgbOut)
        return chain + ":r=full,format=gbrp";
    return chain + ":m=" + ZscaleMatrixName(matrix) + ":r=" + (range == AVCOL_RANGE_JPEG ? "full" : "limited") +
           ",format=" + av_get_pix_fmt_name(outputFormat);
}

std::string ColourFilter(const TColourPlan& plan, const std::string& scaleOptions, AVPixelFormat outputFormat) {
    const std::string outRange = plan.Output.Range == AVCOL_RANGE_JPEG ? "pc" : "tv";
    const std::string inRange = plan.Source.Range == AVCOL_RANGE_JPEG ? "pc" : "tv";
    if (plan.ToneMap) {
        // Resized first: the tone-mapping's clamp then also catches the overshoot of the resize's
        // sharpening at hard edges, and it maps fewer pixels when the picture gets smaller.
        const std::string toneMap = ToneMapFilter(plan.Source, plan.Output.Matrix, plan.Output.Range, outputFormat);
        return scaleOptions.empty() ? toneMap : "scale=" + scaleOptions + "," + toneMap;
    }
    if (!plan.ConvertMatrix && !plan.ConvertRange)
        return scaleOptions.empty() ? std::string() : "scale=" + scaleOptions;
    std::string s = "scale=";
    if (!scaleOptions.empty())
        s += scaleOptions + ":";
    s += std::string("in_color_matrix=") + ScaleMatrixName(plan.Source.Matrix) +
         ":out_color_matrix=" + ScaleMatrixName(plan.Output.Matrix) + ":in_range=" + inRange +
         ":out_range=" + outRange;
    return s;
}

} // namespace kavlo
