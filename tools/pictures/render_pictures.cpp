// Renders the program's pictures during the build: each line of the
// manifest names SVG drawings and the PNG or animated GIF made of them.
//
//   image <TAB> <out.png or .jpg> <TAB> <drawing.svg>
//   gif <TAB> <out.gif> <TAB> <frame delay in ms> <TAB> <frame.svg> ...
//
// Paths are relative to the manifest's folder; a picture has the default
// size of its (first) drawing. Exits with 1 on the first failure.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

bool render(const QString &file, QImage &image) {
  QSvgRenderer svg(file);
  if (!svg.isValid()) {
    std::fprintf(stderr, "render_pictures: cannot read %s\n", qPrintable(file));
    return false;
  }
  image = QImage(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  svg.render(&painter);
  return true;
}

// GIF's variable-length-code LZW, packed into sub-blocks of at most 255 bytes.
class LzwWriter {
public:
  LzwWriter(QByteArray &out, int minCodeSize) : out(out), minCodeSize(minCodeSize) {}

  void encode(const QByteArray &indices) {
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    resetTable();
    put(clear);
    int prefix = -1;
    for (const char c : indices) {
      const int k = uchar(c);
      if (prefix < 0) {
        prefix = k;
        continue;
      }
      const int key = (prefix << 8) | k;
      const auto found = table.find(key);
      if (found != table.end()) {
        prefix = found->second;
        continue;
      }
      put(prefix);
      table.emplace(key, next++);
      if (next > (1 << codeSize) && codeSize < 12)
        ++codeSize;
      if (next == 4096) {  // the table is full: start a new one
        put(clear);
        resetTable();
      }
      prefix = k;
    }
    if (prefix >= 0)
      put(prefix);
    put(end);
    if (bitCount > 0)
      block.append(char(bits & 0xff));
    flushBlock(true);
    out.append('\0');
  }

private:
  void resetTable() {
    table.clear();
    codeSize = minCodeSize + 1;
    next = (1 << minCodeSize) + 2;
  }
  void put(int code) {
    bits |= uint32_t(code) << bitCount;
    bitCount += codeSize;
    while (bitCount >= 8) {
      block.append(char(bits & 0xff));
      bits >>= 8;
      bitCount -= 8;
      flushBlock(false);
    }
  }
  void flushBlock(bool all) {
    while (block.size() >= 255 || (all && !block.isEmpty())) {
      const int n = std::min(255, int(block.size()));
      out.append(char(n));
      out.append(block.left(n));
      block.remove(0, n);
    }
  }

  QByteArray &out;
  const int minCodeSize;
  std::unordered_map<int, int> table;
  int codeSize = 0;
  int next = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  QByteArray block;
};

void putShort(QByteArray &out, int value) {
  out.append(char(value & 0xff));
  out.append(char((value >> 8) & 0xff));
}

// An endlessly looping GIF; each frame brings its own palette of up to 256
// colours (the drawings are opaque and few-coloured).
bool writeGif(const QString &file, const std::vector<QImage> &frames, int delayMs) {
  const QSize size = frames.front().size();
  QByteArray out("GIF89a");
  putShort(out, size.width());
  putShort(out, size.height());
  out.append(char(0x00)).append(char(0)).append(char(0));  // no global colour table
  out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
  putShort(out, 0);
  out.append('\0');
  for (const QImage &frame : frames) {
    const QImage indexed = frame.convertToFormat(QImage::Format_RGB32)
                               .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    out.append("\x21\xf9\x04\x04", 4);  // graphic control: keep the frame
    putShort(out, delayMs / 10);
    out.append('\0').append('\0');
    out.append(char(0x2c));
    putShort(out, 0);
    putShort(out, 0);
    putShort(out, size.width());
    putShort(out, size.height());
    out.append(char(0x87));  // local colour table of 256 entries
    const QVector<QRgb> colours = indexed.colorTable();
    for (int i = 0; i < 256; ++i) {
      const QRgb c = i < colours.size() ? colours[i] : 0;
      out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    QByteArray indices;
    indices.reserve(size.width() * size.height());
    for (int y = 0; y < size.height(); ++y)
      indices.append(reinterpret_cast<const char *>(indexed.constScanLine(y)), size.width());
    out.append(char(8));
    LzwWriter(out, 8).encode(indices);
  }
  out.append(char(0x3b));
  QFile gif(file);
  return gif.open(QIODevice::WriteOnly) && gif.write(out) == out.size();
}

bool make(const QDir &base, const QStringList &fields) {
  const QString kind = fields.value(0);
  const QString target = base.filePath(fields.value(1));
  QDir().mkpath(QFileInfo(target).absolutePath());
  if (kind == QLatin1String("image") && fields.size() == 3) {
    QImage image;
    // The format follows the file's suffix.
    return render(base.filePath(fields[2]), image) && image.save(target);
  }
  if (kind == QLatin1String("gif") && fields.size() >= 4) {
    std::vector<QImage> frames;
    for (int i = 3; i < fields.size(); ++i) {
      QImage image;
      if (!render(base.filePath(fields[i]), image))
        return false;
      frames.push_back(image);
    }
    return writeGif(target, frames, fields[2].toInt());
  }
  std::fprintf(stderr, "render_pictures: bad manifest line: %s\n", qPrintable(fields.join(QLatin1Char(' '))));
  return false;
}

} // namespace

int main(int argc, char *argv[]) {
  // Text in the drawings needs the font database, which needs the
  // application; no display is used.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_pictures MANIFEST\n");
    return 2;
  }
  QFile manifest(QString::fromLocal8Bit(argv[1]));
  if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "render_pictures: cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir base = QFileInfo(manifest).absoluteDir();
  QTextStream lines(&manifest);
  while (!lines.atEnd()) {
    const QString line = lines.readLine();
    if (!line.isEmpty() && !make(base, line.split(QLatin1Char('\t'))))
      return 1;
  }
  return 0;
}
