#include "Platform/UI/AttributedString.h"
#include "support/CostlyHtml.h"

#include <QGuiApplication>
#include <QThread>
#include <vector>

// Ends its application while the layouts of long rich texts are handed over
// to its main thread, and then ends itself, as a program that ends by
// returning from main does. The suite runs it as a child and waits for it.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* app = new QGuiApplication(argc, argv);
    {
        std::vector<platform::AttributedString> texts;
        for (int i = 0; i < 6; ++i) {
            texts.push_back(platform::AttributedString::fromHtml(testsupport::article(60 + 40 * i)));
            texts.back().boundingSize(320);
        }
        // The loop never turns again: some layouts end meanwhile and queue
        // their hand-over, the longer ones end as the application does.
        QThread::msleep(std::stoi(argc > 1 ? argv[1] : "300"));
    }
    delete app;
    return 0;
}
