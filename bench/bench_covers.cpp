// Cover decoding, as the cover store runs it off the user-interface thread:
// a 3000 × 3000 JPEG (scaled while decoding) and PNG brought to a pane's
// 512 pixels, and the refusal of a PNG that declares 60,000 × 60,000.

#include "tags/CoverStore.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

QByteArray picture(const char *format)
{
    QImage image(3000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3000, 3000);
    gradient.setColorAt(0, Qt::darkRed);
    gradient.setColorAt(1, Qt::darkBlue);
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i)
        painter.drawEllipse(QPoint(i * 15, (i * 37) % 3000), 40, 40);
    // The painter has to let go of the image before it is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, qstrcmp(format, "JPEG") == 0 ? 90 : -1);
    return bytes;
}

// Builds one PNG chunk: data length, type, data, then a CRC that covers type and data but not the
// length.
QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    // Highest byte first, as PNG stores numbers: the 13 bytes of an IHDR give 00 00 00 0D.
    for (int shift : {24, 16, 8, 0})
        out += char(quint32(data.size()) >> shift);
    const QByteArray body = QByteArray(type) + data;
    quint32 crc = 0xFFFFFFFF;
    for (const char c : body) {
        crc ^= static_cast<unsigned char>(c);
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    out += body;
    for (int shift : {24, 16, 8, 0})
        out += char(crc >> shift);
    return out;
}

void decodeJpeg(benchmark::State &state)
{
    const QByteArray bytes = picture("JPEG");
    for (auto _ : state)
        benchmark::DoNotOptimize(lumora::decodeCover(bytes, 512));
}
BENCHMARK(decodeJpeg)->Unit(benchmark::kMillisecond);

void decodePng(benchmark::State &state)
{
    const QByteArray bytes = picture("PNG");
    state.counters["bytes"] = double(bytes.size());
    // Checked once before timing: after SkipWithError the loop below runs no iteration, so a
    // refusal is not reported as a fast decode.
    if (lumora::decodeCover(bytes, 512).isNull())
        state.SkipWithError("refused");
    for (auto _ : state)
        benchmark::DoNotOptimize(lumora::decodeCover(bytes, 512));
}
BENCHMARK(decodePng)->Unit(benchmark::kMillisecond);

void refuseHugePng(benchmark::State &state)
{
    QByteArray ihdr;
    // 60000 is 0xEA60, so the four bytes are 00 00 EA 60; appending them to themselves below makes
    // the height equal to the width.
    for (int shift : {24, 16, 8, 0})
        ihdr += char(60000u >> shift);
    ihdr += ihdr;
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end; the header comes to 8 + 5 = 13 bytes.
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
                             chunk("IDAT", QByteArray::fromHex("789c63600000000200015e2f7d8d")) + chunk("IEND", {});
    for (auto _ : state)
        benchmark::DoNotOptimize(lumora::decodeCover(bytes, 512));
}
BENCHMARK(refuseHugePng)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
