/*
 * Checks that siteOf turns an address into a key that is equal for addresses of one site and
 * differs across sites. Pairs of addresses are compared by key equality, covering ports,
 * subdomains, IP literals, schemes, internationalised hosts and their punycode form, and wildcard
 * public suffixes with their exceptions. A few keys are then checked exactly.
 */
#include "Platform/UI/WebEngine/Site.h"

#include <gtest/gtest.h>

using namespace platform;

// One site spans its hosts and ports; a public suffix is no site's to share.
TEST(SiteTest, AddressesOfOneRegistrableDomainAreOneSite)
{
    const struct {
        const char* a;
        const char* b;
        // True when both addresses must give equal keys, so each case fails whether the keys
        // wrongly match or wrongly differ.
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
        // The longest public suffix counts: each bucket is a site of its own.
        {"https://a.s3.amazonaws.com/", "https://b.s3.amazonaws.com/", false},
        {"https://x.a.s3.amazonaws.com/", "https://a.s3.amazonaws.com/", true},
        // Under a wildcard suffix, and its exception.
        {"http://a.b.kawasaki.jp/", "http://c.b.kawasaki.jp/", false},
        {"http://x.a.b.kawasaki.jp/", "http://a.b.kawasaki.jp/", true},
        {"http://city.kawasaki.jp/", "http://other.kawasaki.jp/", false},
        {"http://www.city.kawasaki.jp/", "http://city.kawasaki.jp/", true},
    };
    // The message prints both computed keys, so a failing case shows which key went astray.
    for (const auto& c : cases)
        EXPECT_EQ(siteOf(QUrl(QString::fromUtf8(c.a))) == siteOf(QUrl(QString::fromUtf8(c.b))), c.same)
            << c.a << " " << c.b << ": " << siteOf(QUrl(QString::fromUtf8(c.a))).toStdString() << " "
            << siteOf(QUrl(QString::fromUtf8(c.b))).toStdString();
    // An address with no host gets an empty key.
    EXPECT_EQ(siteOf(QUrl(QStringLiteral("file:///tmp/x.html"))), QString());
    // The key is scheme and host, with no port or path; the bucket label stays, since
    // s3.amazonaws.com is itself the suffix.
    EXPECT_EQ(siteOf(QUrl(QStringLiteral("https://a.s3.amazonaws.com/"))), QStringLiteral("https://a.s3.amazonaws.com"));
    // city.kawasaki.jp is the wildcard's exception, so it is registrable itself and www drops.
    EXPECT_EQ(siteOf(QUrl(QStringLiteral("http://www.city.kawasaki.jp/"))), QStringLiteral("http://city.kawasaki.jp"));
    // The wildcard makes b.kawasaki.jp a suffix, so the site keeps one more label.
    EXPECT_EQ(siteOf(QUrl(QStringLiteral("http://x.a.b.kawasaki.jp/"))), QStringLiteral("http://a.b.kawasaki.jp"));
}
