#include "Platform/UI/WebEngine/Site.h"

#include <gtest/gtest.h>

using namespace platform;

// One site spans its hosts and ports; a public suffix is no site's to share.
TEST(SiteTest, AddressesOfOneRegistrableDomainAreOneSite)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://a.test/", "http://sub.a.test:8080/x", true},
        {"http://127.0.0.1:8000/", "http://127.0.0.1:9000/", true},
        {"https://shop.example.co.uk/", "https://pay.example.co.uk/", true},
        {"http://BÜCHER.de/", "http://www.xn--bcher-kva.de/", true},
        {"http://a.test/", "http://b.test/", false},
        {"https://one.co.uk/", "https://two.co.uk/", false},
        {"http://a.test/", "https://a.test/", false},
        {"http://localhost/", "http://127.0.0.1/", false},
        {"http://a.localhost/", "http://b.localhost/", false},
        {"http://[::1]:80/", "http://[::1]:81/", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(siteOf(QUrl(QString::fromUtf8(c.a))) == siteOf(QUrl(QString::fromUtf8(c.b))), c.same)
            << c.a << " " << c.b << ": " << siteOf(QUrl(QString::fromUtf8(c.a))).toStdString() << " "
            << siteOf(QUrl(QString::fromUtf8(c.b))).toStdString();
    EXPECT_EQ(siteOf(QUrl(QStringLiteral("file:///tmp/x.html"))), QString());
}
