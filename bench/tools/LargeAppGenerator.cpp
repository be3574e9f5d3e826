#include "LargeApp.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

// Writes the generated app (5 MB unless a size in MB is given) into a bundle
// folder, for timing the player's start on a large app.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double megabytes = argc == 3 ? std::atof(argv[2]) : 5;
    if ((argc != 2 && argc != 3) || megabytes <= 0) {
        std::fprintf(stderr, "usage: large_app_generator DIR [MB]\n");
        return 2;
    }
    if (bench::writeLargeBundle(QString::fromLocal8Bit(argv[1]), megabytes).isEmpty()) {
        std::fprintf(stderr, "large_app_generator: could not write the bundle in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
