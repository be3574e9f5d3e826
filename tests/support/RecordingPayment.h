#pragma once

#include "Controllers/PayPalViewController.h"

#include <QStringList>

namespace testsupport {

// Records how payments ended, closing the page as the shop does.
class RecordingPayment : public player::PayPalViewControllerDelegate {
public:
    void paypalPaymentCompleted(player::PayPalViewController& page) override
    {
        outcomes << QStringLiteral("completed");
        page.dismiss(false);
    }
    void paypalPaymentCancelled(player::PayPalViewController& page) override
    {
        outcomes << QStringLiteral("cancelled");
        page.dismiss(false);
    }
    QStringList outcomes;
};

} // namespace testsupport
