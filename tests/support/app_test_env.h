#pragma once

#include "captured_output.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <optional>
#include <memory>

class VirtualClock;

// Each test gets its own home folders, empty registries and a closed preference store.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the desktop plug-ins the services need (paths, preferences, system proxy).
    void registerPlugins();
    // Simulates a restart of the preference store: the next open reads the file again.
    void reopenPreferences();
    // Replaces the clock with a virtual one for this test.
    VirtualClock &useVirtualClock();

    [[nodiscard]] QString home() const { return home_->path(); }

private:
    std::unique_ptr<QTemporaryDir> home_;
    bool virtualClock_ = false;
};

// Runs a task to completion on a nested event loop and hands back its value or rethrows its error
// (a bare QCoro::waitFor never returns when the task throws).
template <class T> T runSync(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> work, std::exception_ptr *failure) -> QCoro::Task<> {
            try {
                co_await std::move(work);
            } catch (...) {
                *failure = std::current_exception();
            }
        }(std::move(task), &error));
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor([](QCoro::Task<T> work, std::optional<T> *value, std::exception_ptr *failure) -> QCoro::Task<> {
            try {
                *value = co_await std::move(work);
            } catch (...) {
                *failure = std::current_exception();
            }
        }(std::move(task), &result, &error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}


// Spins the event loop until `done` is true or the wait (real time) runs out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
