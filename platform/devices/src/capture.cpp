#include "vuridevices/capture.h"

namespace vuridev {

QString fourCCText(uint32_t code)
{
    const char text[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QString::fromLatin1(text, 4);
}

QString pixelFormatName(PixelFormat format)
{
    switch (format) {
    case PixelFormat::ARGB32: return "ARGB";
    case PixelFormat::BGRA32: return "BGRA";
    case PixelFormat::YUV420Planar: return "420YpCbCr";
    case PixelFormat::JPEG: return "jpeg";
    case PixelFormat::NV12: return "420v";
    }
    return {};
}

}  // namespace vuridev
