/*
 * Checks that a stop signal raised during a hold is put off until the hold ends or its bound
 * passes, and then still ends the process by that same signal. The texts on standard error show
 * how far the child got.
 */
#include "console/held_stops.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace brimvale::console {
namespace {

using namespace std::chrono_literals;

// Each case runs in a child process of its own, which the stop ends.
TEST(HeldStopsDeathTest, AStopTakesEffectWhenTheHoldEndsOrPastItsBound) {
    const auto went_on = [](int stop, std::chrono::seconds bound, std::chrono::seconds work) {
        {
            const HeldStops held(bound);
            std::raise(stop);
            std::this_thread::sleep_for(work);
            std::fputs("went on\n", stderr);
        }
        // Reached just when the signal was ignored; otherwise the end of the hold kills the
        // process first.
        std::fputs("ended the hold\n", stderr);
        std::exit(0);
    };
    EXPECT_EXIT(went_on(SIGINT, 60s, 0s), ::testing::KilledBySignal(SIGINT),
                "^Stopping once the update is confirmed or rolled back.\nwent on\n$");
    EXPECT_EXIT(went_on(SIGPIPE, 60s, 0s), ::testing::KilledBySignal(SIGPIPE), "went on\n$");
    // The bound of one second passes during the long sleep, so "went on" is never printed.
    EXPECT_EXIT(went_on(SIGTERM, 1s, 60s), ::testing::KilledBySignal(SIGTERM),
                "^Stopping once the update is confirmed or rolled back.\n$");
    // A stop ignored before stays ignored.
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            went_on(SIGHUP, 60s, 0s);
        },
        ::testing::ExitedWithCode(0), "^went on\nended the hold\n$");
}

}  // namespace
}  // namespace brimvale::console
#endif
