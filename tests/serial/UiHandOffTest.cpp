/*
 * Checks how TUiHandOff carries calls to the thread that serves them: their order, the thread they
 * run on, what a throwing call leaves queued, and how ServeUntil wakes or gives up. Worker threads
 * post or notify while the test's own thread serves, and each ServeUntil has a deadline.
 */
#include "UiHandOff.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lm417 {
namespace {

auto Soon() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(5);
}

TEST(UiHandOff, PostReturnsAtOnceAndTheCallsRunInOrderOnTheServingThread) {
    std::atomic<int> wakes = 0;
    TUiHandOff ui([&] { ++wakes; });
    const auto serving = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    std::string ran;
    std::atomic<bool> posted = false;

    std::thread worker([&] {
        for (char c : std::string("abc"))
            ui.Post([&, c] {
                // These plain variables need no lock as long as the calls run on the serving
                // thread, which also reads them.
                ran += c;
                ranOn.push_back(std::this_thread::get_id());
            });
        posted = true;
    });
    // Nothing is served until all three were posted: Post does not wait.
    const auto deadline = Soon();
    while (!posted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(posted);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(ui.ServeUntil([&] { return ran.size() == 3; }, Soon()));
    worker.join();
    EXPECT_EQ(ran, "abc");
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, serving));
    // One wake for each Post, even though nothing was served between them.
    EXPECT_EQ(wakes, 3);
}

TEST(UiHandOff, ACallThatThrowsLeavesTheCallsBehindItQueued) {
    TUiHandOff ui;
    std::string ran;
    ui.Post([&] { ran += 'a'; });
    ui.Post([] { throw std::runtime_error("boom"); });
    ui.Post([&] { ran += 'c'; });
    EXPECT_THROW(ui.ServePending(), std::runtime_error);
    EXPECT_EQ(ran, "a");
    // The call that threw has left the queue, so this second pass runs just the third one.
    ui.ServePending();
    EXPECT_EQ(ran, "ac");
}

TEST(UiHandOff, ServeUntilWakesOnNotifyAndGivesUpAtItsDeadline) {
    TUiHandOff ui;
    std::atomic<bool> flag = false;
    std::thread setter([&] {
        // Set before Notify, so that the woken ServeUntil finds its condition true.
        flag = true;
        ui.Notify();
    });
    EXPECT_TRUE(ui.ServeUntil([&] { return flag.load(); }, Soon()));
    setter.join();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    EXPECT_FALSE(ui.ServeUntil([] { return false; }, deadline));
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
}

} // namespace
} // namespace lm417
