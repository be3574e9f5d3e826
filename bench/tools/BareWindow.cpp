#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdio>

// The reference for the player's start: a Qt program that opens a window of
// the player's size, paints it once (a fill and a line of text) and ends; given
// a file, it first writes the window as a PNG at the phone's scale of 2, as
// the player's screenshot is.
class Window : public QWidget {
public:
    explicit Window(const char* file) : file_(file) { resize(375, 667); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(40, 110, 180));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Painted once"));
        if (!painted_) {
            painted_ = true;
            QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
        }
    }

private:
    void finish()
    {
        if (file_) {
            QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            render(&image);
            if (!image.save(QString::fromLocal8Bit(file_), "PNG"))
                std::fprintf(stderr, "could not write %s\n", file_);
        }
        QApplication::quit();
    }

    const char* file_;
    bool painted_ = false;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window(argc > 1 ? argv[1] : nullptr);
    window.show();
    return app.exec();
}
