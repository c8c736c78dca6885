// Build step: renders the program icon at one size to a PNG, the way Qt's SVG
// icon engine renders it, so the program can load the picture at start
// without loading the SVG engine.
//   lumora-mkicon <icon.svg> <size> <icon.png>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <png.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool sizeOk = false;
    const int size = args.size() == 4 ? args[2].toInt(&sizeOk) : 0;
    if (!sizeOk || size <= 0) {
        std::fprintf(stderr, "usage: lumora-mkicon <icon.svg> <size> <icon.png>\n");
        return 2;
    }
    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: not a readable SVG picture\n", qPrintable(args[1]));
        return 1;
    }
    QSize pictureSize = renderer.defaultSize();
    pictureSize.scale(size, size, Qt::KeepAspectRatio);
    QImage picture(pictureSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    painter.end();
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);

    // libpng rather than QImageWriter, which filters rows by prediction
    // (mostly Paeth): undoing that costs a reader at start more than the
    // inflating does. The fast flag writes the rows unfiltered.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(rgba.width());
    image.height = static_cast<png_uint_32>(rgba.height());
    image.format = PNG_FORMAT_RGBA;
    image.flags = PNG_IMAGE_FLAG_FAST;
    QDir().mkpath(QFileInfo(args[3]).absolutePath());
    if (!png_image_write_to_file(&image, QFile::encodeName(args[3]).constData(), 0, rgba.constBits(),
                                 static_cast<png_int_32>(rgba.bytesPerLine()), nullptr)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[3]), image.message);
        return 1;
    }
    return 0;
}
