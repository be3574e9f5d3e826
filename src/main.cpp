#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/Logger.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

// A stand-in until the shell lands: it checks the bundle and opens an empty
// phone-sized window; it does not load apps.
int main(int argc, char** argv)
{
    // The platform plugin is chosen when the application starts.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--offscreen") == 0)
            qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption bundleOption("bundle", "The bundle folder, which holds PlovantaData/.", "DIR");
    const QCommandLineOption homeOption("home", "The folder for the app's own files.", "DIR");
    const QCommandLineOption offscreenOption("offscreen", "Render without a display and exit.");
    const QCommandLineOption screenshotOption("screenshot", "Write the rendered window to FILE and exit.", "FILE");
    parser.addOptions({bundleOption, homeOption, offscreenOption, screenshotOption});
    parser.process(app);

    platform::Logger::shared().addConsoleDestination();
    if (parser.isSet(bundleOption))
        platform::AppEnvironment::setBundlePath(parser.value(bundleOption));
    if (parser.isSet(homeOption))
        platform::AppEnvironment::setHomePath(parser.value(homeOption));

    const QString bundle = platform::Bundle::main().bundlePath();
    const auto appFile = platform::Bundle::main().pathForResource("app", "dat", QStringLiteral("PlovantaData"));
    QString status;
    if (appFile) {
        status = QStringLiteral("App file found: %1\nThis build does not show apps yet.").arg(*appFile);
        LOG_INFO(QStringLiteral("App file found: ") + *appFile);
    } else {
        status = QStringLiteral("The bundle has no app file: %1/PlovantaData/app.dat").arg(bundle);
        LOG_ERROR(status);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Player"));
    window.setFixedSize(platform::Screen::main().bounds().toSize());
    window.setStyleSheet(QStringLiteral("background: white; color: #333;"));
    auto* label = new QLabel(status, &window);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(label);
    window.show();

    if (parser.isSet(screenshotOption)) {
        const QString file = parser.value(screenshotOption);
        if (!window.grab().save(file)) {
            LOG_ERROR(QStringLiteral("Could not write the screenshot: ") + file);
            return 1;
        }
        return 0;
    }
    if (parser.isSet(offscreenOption))
        return 0;
    return app.exec();
}
