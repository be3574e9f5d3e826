#include "support/WaitRunOuts.h"

#include "Platform/Foundation/RunLoop.h"

#include <gtest/gtest.h>

namespace testsupport {

namespace {

class WaitOwner : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        platform::waitsNowBelongToTestForTesting(QString::fromUtf8(test.test_suite_name()) + u'.'
                                                 + QString::fromUtf8(test.name()));
    }
    void OnTestEnd(const ::testing::TestInfo&) override { platform::waitsNowBelongToTestForTesting({}); }
};

} // namespace

void failLaterWaitsFast(const QString& runFlag)
{
    platform::failLaterWaitsFastForTesting(runFlag);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WaitOwner);
}

} // namespace testsupport
