#pragma once

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

namespace testsupport {

// A fresh bundle folder and home folder for one test; the user defaults and
// notification centre start empty and are left empty.
class TestHome {
public:
    TestHome()
    {
        QDir().mkpath(bundlePath());
        platform::AppEnvironment::setBundlePath(bundlePath());
        platform::AppEnvironment::setHomePath(homePath());
        platform::UserDefaults::standard().reload();
        platform::NotificationCenter::defaultCenter().resetForTesting();
        platform::Device::current().resetForTesting();
    }
    ~TestHome()
    {
        platform::AppEnvironment::setHomePath(std::nullopt);
        platform::NotificationCenter::defaultCenter().resetForTesting();
        platform::UserDefaults::standard().reload();
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString root() const { return dir_.path(); }
    QString bundlePath() const { return dir_.path() + QStringLiteral("/bundle"); }
    QString homePath() const { return dir_.path() + QStringLiteral("/home"); }
    // "<bundle>/PlovantaData", created on demand.
    QString dataPath() const
    {
        QString p = bundlePath() + QStringLiteral("/PlovantaData");
        QDir().mkpath(p);
        return p;
    }

private:
    QTemporaryDir dir_;
};

} // namespace testsupport
