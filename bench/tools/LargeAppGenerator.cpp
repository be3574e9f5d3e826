#include "LargeApp.h"

#include <QCoreApplication>
#include <cstdio>

// Writes the generated 5 MB app into a bundle folder, for timing the player's
// start on a large app.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: large_app_generator DIR\n");
        return 2;
    }
    if (bench::writeLargeBundle(QString::fromLocal8Bit(argv[1])).isEmpty()) {
        std::fprintf(stderr, "large_app_generator: could not write the bundle in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
