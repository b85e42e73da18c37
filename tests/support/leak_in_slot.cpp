// A leak made inside a slot the event loop runs must fail a sanitizer run just as a
// leak in main() does: the suppressions name only the caches the libraries keep for
// the life of the process, never a whole library that merely appears on the stack.
//
//   leak_in_slot leak|none [core|gui]
//
// "leak": a QTimer::singleShot slot allocates a block of 4242 bytes and drops it;
// "none": the same event loop and slot without the leak, a run that must stay clean.
// "core" (the default) runs the loop of a QCoreApplication; "gui" that of a
// QGuiApplication whose slot also draws a text first (the platform plugin and the fonts
// load their caches).
#include <QCoreApplication>
#include <QTimer>
#ifdef LEAK_IN_SLOT_GUI
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#endif

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void* g_sink = nullptr;

// Kept out of line so the allocation's stack names it.
[[gnu::noinline]] void allocateAndDrop()
{
    g_sink = ::operator new(4242);
    std::memset(g_sink, 1, 4242);
    g_sink = nullptr; // the last pointer to the block is gone: a leak
}

[[gnu::noinline]] void drawText()
{
#ifdef LEAK_IN_SLOT_GUI
    QImage image(200, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawText(QRect(0, 0, 200, 50), Qt::AlignCenter, QStringLiteral("Температура 12,5 °C"));
#endif
}

} // namespace

int main(int argc, char** argv)
{
    const bool leak = argc > 1 && std::strcmp(argv[1], "leak") == 0;
    const bool gui = argc > 2 && std::strcmp(argv[2], "gui") == 0;
    if (argc < 2 || (!leak && std::strcmp(argv[1], "none") != 0)
        || (argc > 2 && !gui && std::strcmp(argv[2], "core") != 0)) {
        std::fprintf(stderr, "usage: leak_in_slot leak|none [core|gui]\n");
        return 2;
    }
    std::unique_ptr<QCoreApplication> app;
#ifdef LEAK_IN_SLOT_GUI
    if (gui)
        app = std::make_unique<QGuiApplication>(argc, argv);
#else
    if (gui) {
        std::fprintf(stderr, "built without the window's libraries\n");
        return 2;
    }
#endif
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    QTimer::singleShot(0, app.get(), [&] {
        if (gui)
            drawText();
        if (leak)
            allocateAndDrop();
        QCoreApplication::quit();
    });
    return app->exec();
}
