// A test program that ends before its last test as BRIMVALE_PROBE_ENDING says: "crash" crashes
// on a worker thread, "exit" ends with 0. The test runner must fail it either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "base/thread.h"

namespace {

TEST(Probe, First) { SUCCEED(); }

TEST(Probe, EndsHere) {
    const char* ending = std::getenv("BRIMVALE_PROBE_ENDING");
    const std::string_view how = ending != nullptr ? ending : "";
    if (how == "crash") {
        brimvale::base::Thread worker([] {
            const volatile int* volatile nowhere = nullptr;
            static_cast<void>(*nowhere);
        });
        worker.join();
    } else if (how == "exit") {
        std::_Exit(0);
    }
}

TEST(Probe, Last) { SUCCEED(); }

}  // namespace
