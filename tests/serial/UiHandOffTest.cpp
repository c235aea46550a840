#include "UiHandOff.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace lm417 {
namespace {

auto Soon() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

TEST(UiHandOff, RunAndWaitRunsOnTheServingThreadAndCarriesItsExceptionBack) {
    std::atomic<int> wakes = 0;
    TUiHandOff ui([&] { ++wakes; });
    const auto serving = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> finished = false;
    std::string caught;

    std::thread worker([&] {
        ui.RunAndWait([&] { ranOn = std::this_thread::get_id(); });
        try {
            ui.RunAndWait([] { throw std::runtime_error("disk full"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        finished = true;
        ui.Notify();
    });
    EXPECT_TRUE(ui.ServeUntil([&] { return finished.load(); }, Soon()));
    worker.join();
    EXPECT_EQ(ranOn, serving);
    EXPECT_EQ(caught, "disk full");
    EXPECT_EQ(wakes, 2);
}

TEST(UiHandOff, ACallThatThrowsLeavesTheCallsBehindItQueued) {
    TUiHandOff ui;
    std::string ran;
    ui.Post([&] { ran += 'a'; });
    ui.Post([] { throw std::runtime_error("boom"); });
    ui.Post([&] { ran += 'c'; });
    EXPECT_THROW(ui.ServePending(), std::runtime_error);
    EXPECT_EQ(ran, "a");
    ui.ServePending();
    EXPECT_EQ(ran, "ac");
}

TEST(UiHandOff, ServeUntilWakesOnNotifyAndGivesUpAtItsDeadline) {
    TUiHandOff ui;
    std::atomic<bool> flag = false;
    std::thread setter([&] {
        flag = true;
        ui.Notify();
    });
    EXPECT_TRUE(ui.ServeUntil([&] { return flag.load(); }, Soon()));
    setter.join();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    EXPECT_FALSE(ui.ServeUntil([] { return false; }, deadline));
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
}

TEST(UiHandOff, QuittingIsOffUntilSet) {
    TUiHandOff ui;
    EXPECT_FALSE(ui.Quitting());
    ui.SetQuitting();
    EXPECT_TRUE(ui.Quitting());
}

} // namespace
} // namespace lm417
