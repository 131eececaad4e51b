// gemvalo_render DRAWINGS OUT PATH...
// Draws each named picture (a resource path such as skin/background.png) into OUT. The build
// names every picture the program loads; a name the table below does not know is an error. A
// name ending in .bmp is written as a BMP file, any other as PNG.
#include "ui/resources/render/Pictures.h"

#include <QGuiApplication>

#include <cstdio>
#include <exception>
#include <map>

namespace {

QStringList g_drawingWarnings;

// A drawing that uses something the SVG renderer ignores would come out wrong without notice.
void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool fromSvg = qstrncmp(context.category, "qt.svg", 6) == 0;
    if (fromSvg && type != QtDebugMsg && type != QtInfoMsg) {
        g_drawingWarnings << message;
    }
    if (fromSvg || type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // No display is needed, nor wanted: the same sources must give the same files everywhere.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(collectWarnings);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: gemvalo_render DRAWINGS OUT PATH...\n");
        return 2;
    }

    try {
        using namespace gemvalo::pictures;
        requireFonts();
        const QDir drawings(args.at(1));
        const QDir out(args.at(2));
        std::map<QString, Picture> known;
        for (Picture& picture : allPictures(drawings)) {
            const QString path = picture.path;
            known.emplace(path, std::move(picture));
        }
        for (const QString& path : args.mid(3)) {
            if (path == kWindowsIconPath) {
                const QString file = out.filePath(path);
                QFile ico(file);
                const QByteArray bytes = windowsIcon(drawings);
                if (!g_drawingWarnings.isEmpty()) {
                    std::fprintf(stderr,
                                 "gemvalo_render: %s: the drawing uses unsupported features\n",
                                 qPrintable(path));
                    return 1;
                }
                if (!out.mkpath(QFileInfo(file).path()) || !ico.open(QIODevice::WriteOnly) ||
                    ico.write(bytes) != bytes.size()) {
                    std::fprintf(stderr, "gemvalo_render: cannot write %s\n", qPrintable(file));
                    return 1;
                }
                continue;
            }
            const auto found = known.find(path);
            if (found == known.end()) {
                std::fprintf(stderr, "gemvalo_render: no picture is drawn for %s\n",
                             qPrintable(path));
                return 1;
            }
            const Picture& picture = found->second;
            const QImage image = picture.render().convertToFormat(picture.format);
            if (!g_drawingWarnings.isEmpty()) {
                std::fprintf(stderr, "gemvalo_render: %s: the drawing uses unsupported features\n",
                             qPrintable(path));
                return 1;
            }
            if (image.size() != picture.size) {
                std::fprintf(stderr, "gemvalo_render: %s is %dx%d, not %dx%d\n", qPrintable(path),
                             image.width(), image.height(), picture.size.width(),
                             picture.size.height());
                return 1;
            }
            const QString file = out.filePath(path);
            const char* format = path.endsWith(QStringLiteral(".bmp")) ? "BMP" : "PNG";
            if (!out.mkpath(QFileInfo(file).path()) || !image.save(file, format)) {
                std::fprintf(stderr, "gemvalo_render: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gemvalo_render: %s\n", e.what());
        return 1;
    }
    return 0;
}
