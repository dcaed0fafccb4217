#pragma once

#include "engine/plugins/plugins.h"

#include <stdexcept>

// The platform's rating prompt: available or not, and a request that succeeds or fails.
class FakeReview final : public ReviewPlugin {
public:
    bool available = true;
    bool fails = false;
    int requests = 0;

    QCoro::Task<bool> isAvailable() override { co_return available; }
    QCoro::Task<> requestReview() override {
        ++requests;
        if (fails) throw std::runtime_error("store unreachable");
        co_return;
    }
    QCoro::Task<> openStoreListing(QString) override { co_return; }
};
