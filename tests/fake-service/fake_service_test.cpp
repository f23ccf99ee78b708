/*
 * Starts the fake HTTP service inside the test process and talks to it through the real ApiClient,
 * using the origin the service reports. The tests script replies by method and path, then check
 * what the client receives, how long it takes and which requests were recorded. Several of them
 * also destroy the service while clients are waiting, which must end those requests quickly. The
 * last tests cover storage uploads and device sign-in.
 */
#include "fake-service/fake_service.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "client/api_client.h"
#include "json/write.h"

namespace brimvale::fake {
namespace {

using client::ApiClient;
using namespace std::chrono_literals;

// On failure this records the error and returns null, so each caller asserts the pointer before
// using it. The error text is evaluated only when the check fails.
std::unique_ptr<FakeService> start(ServiceOptions options = {}) {
    auto started = FakeService::start(std::move(options));
    EXPECT_TRUE(started.has_value()) << started.error();
    return started ? std::move(*started) : nullptr;
}

TEST(FakeService, ServesDownloadsFromMemoryAndFolder) {
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("fake-service-downloads-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "pkg");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // service is asked for it.
    std::ofstream(dir / "pkg" / "brimvale-0.5.0.zip", std::ios::binary) << "PK\x03\x04zip";
    std::ofstream(dir / "secret.txt") << "outside";
    ServiceOptions options;
    options.downloads_dir = dir;
    const auto service = start(options);
    ASSERT_TRUE(service);
    service->set_download("latest.json", R"({"version":"0.5.0"})");
    const ApiClient api(service->origin());

    const auto manifest = api.get_json("/downloads/latest.json", "");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->status, 200);
    EXPECT_EQ(manifest->body.find("version")->as_string(), "0.5.0");

    const auto package = api.get_json("/downloads/pkg/brimvale-0.5.0.zip", "");
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(package->status, 200);
    // The package is not JSON, yet the call still gives a reply, and the raw bytes are found in
    // text.
    EXPECT_EQ(package->text, "PK\x03\x04zip");

    // The paths try to climb with plain and percent-encoded dots. The last one would lead to the
    // secret.txt that exists in the served folder, so its 404 shows that an encoded `..` is not
    // followed.
    for (const auto path : {"/downloads/missing.zip", "/downloads/../secret.txt", "/downloads/pkg/../../secret.txt",
                            "/downloads/pkg/%2e%2e/%2e%2e/secret.txt", "/downloads/pkg/%2e%2e/secret.txt"}) {
        const auto missing = api.get_json(path, "");
        ASSERT_TRUE(missing.has_value()) << path;
        EXPECT_EQ(missing->status, 404) << path;
    }
    std::filesystem::remove_all(dir);
}

TEST(FakeService, QueuedRepliesGoFirstThenTheLatestSetting) {
    const auto service = start();
    ASSERT_TRUE(service);
    service->set_reply("GET", "/x", Reply::json(201, "{}"));
    // A second set_reply replaces the first, so 201 is never seen. The queued 500 is used up by
    // one request, after which 202 answers for as long as it is set.
    service->set_reply("GET", "/x", Reply::json(202, "{}"));
    service->queue_reply("GET", "/x", Reply::json(500, "{}"));
    const ApiClient api(service->origin());
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        statuses.push_back(api.get_json("/x", "").value().status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{500, 202, 202}));
    service->clear_replies();
    // Clearing drops the lasting reply too, and a path without a reply answers 404.
    EXPECT_EQ(api.get_json("/x", "").value().status, 404);
}

TEST(FakeService, DelaysAReplyAndReportsEachRequest) {
    const auto service = start();
    ASSERT_TRUE(service);
    std::vector<std::string> seen;
    std::mutex mutex;
    service->set_observer([&](const RecordedRequest& request, int status) {
        // The lock lets the service call the observer from a thread other than the test's own.
        const std::lock_guard lock(mutex);
        seen.push_back(request.method + " " + request.path + " " + std::to_string(status));
    });
    service->set_reply("GET", "/slow", Reply::empty(204).after(150ms));
    const auto begin = std::chrono::steady_clock::now();
    const auto reply = ApiClient(service->origin()).get_json("/slow", "");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 204);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 150ms);
    // The list is read as soon as the reply has arrived, so the service has to report the request
    // before the client has its answer.
    const std::lock_guard lock(mutex);
    EXPECT_EQ(seen, std::vector<std::string>{"GET /slow 204"});
}

TEST(FakeService, TricklesABodyAndEndsAHeldReplyWhenItStops) {
    auto service = start();
    ASSERT_TRUE(service);
    service->set_reply("GET", "/trickled", Reply::json(200, R"({"a":1})").trickled(50ms));
    // Held for far longer than the test may take, so that only stopping the service can end it.
    service->set_reply("GET", "/held", Reply::empty(204).after(60s));
    const auto begin = std::chrono::steady_clock::now();
    const auto trickled = ApiClient(service->origin()).get_json("/trickled", "");
    ASSERT_TRUE(trickled.has_value());
    EXPECT_EQ(json::write_compact(trickled->body), R"({"a":1})");
    // The body {"a":1} has 7 bytes, and at 50 ms for each the reply takes at least 350 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 7 * 50ms);

    // The client is built while the service is alive and moved into the thread, which therefore
    // never touches the service pointer that is reset below. The loop after this waits until the
    // request is recorded, so that stopping really meets a held reply.
    base::Thread client([api = ApiClient(service->origin())] { (void)api.get_json("/held", ""); });
    while (service->requests_to("/held").empty()) std::this_thread::sleep_for(10ms);
    const auto stopping = std::chrono::steady_clock::now();
    // This destroys the service. It has to cut the 60-second reply short, or both this limit and
    // the join below would wait for it.
    service.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
    client.join();
}

TEST(FakeService, TricklesAHeadAndEndsStalledRepliesWhenItStops) {
    auto service = start();
    ASSERT_TRUE(service);
    // Kept as a base for three replies: the calls below each give a changed reply and leave this
    // one as it is, which is why it can be const.
    const Reply whole = Reply::json(200, R"({"a":1})").with_header("Retry-After", "120");
    service->set_reply("GET", "/head", whole.head_trickled(5ms));
    service->set_reply("GET", "/stalled-head", Reply::empty(204).head_trickled(60s));
    service->set_reply("GET", "/stalled-body", whole.stalled_after(3));
    service->set_reply("GET", "/stalled-trickle", whole.trickled(5ms).stalled_after(3));
    const auto begin = std::chrono::steady_clock::now();
    const auto trickled = ApiClient(service->origin()).get_json("/head", "");
    ASSERT_TRUE(trickled.has_value()) << trickled.error().to_string();
    EXPECT_EQ(trickled->status, 200);
    // The header arrived in small pieces like the rest of the head, and must still be read as a
    // number.
    EXPECT_EQ(trickled->retry_after, 120u);
    EXPECT_EQ(json::write_compact(trickled->body), R"({"a":1})");
    // The status line and the four headers alone are over 100 bytes.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 100 * 5ms);

    std::vector<base::Thread> clients;
    std::mutex mutex;
    std::vector<std::string> outcomes;
    const std::vector<std::string> stalled = {"/stalled-head", "/stalled-body", "/stalled-trickle"};
    for (const std::string& path : stalled) {
        // The path is copied and each thread owns its client, while outcomes and the mutex are
        // shared by reference. The threads are joined before those go out of scope.
        clients.emplace_back([&, path, api = ApiClient(service->origin())] {
            const auto reply = api.get_json(path, "");
            const std::lock_guard lock(mutex);
            outcomes.push_back(path + (reply ? " answered" : " failed"));
        });
        while (service->requests_to(path).empty()) std::this_thread::sleep_for(10ms);
    }
    // Gives a reply that ended too early the time to show up. The empty list then proves that all
    // three requests are still waiting.
    std::this_thread::sleep_for(100ms);
    {
        // The block releases the lock before the service stops. Held any longer, it would keep the
        // clients from adding their outcomes, and the joins would never return.
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(outcomes.empty()) << outcomes.front();
    }
    const auto stopping = std::chrono::steady_clock::now();
    service.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
    for (base::Thread& client : clients) client.join();
    // The clients may finish in any order, so the list is sorted before comparing. After the joins
    // no lock is needed.
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"/stalled-body failed", "/stalled-head failed",
                                                  "/stalled-trickle failed"}));
}

TEST(FakeService, StorageTakesOnlyAnnouncedUploads) {
    const auto service = start();
    ASSERT_TRUE(service);
    const ApiClient api(service->origin());
    // The refusal comes back as a status, not as an error of the call: no upload was announced
    // under this id.
    const auto unknown = api.put_storage(service->origin() + "/storage/rl-9", {}, "abc");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(*unknown, 404);
}

TEST(FakeService, AWaitingCodeIsApprovedByAVisitToItsPage) {
    const auto service = start();
    ASSERT_TRUE(service);
    DeviceScript script;
    script.wait_for_visit = true;
    service->set_device_script(script);
    const ApiClient api(service->origin());
    // Returns the reply's text whether it is a token or an error, so one comparison covers both.
    // The polling follows the OAuth device flow, where authorization_pending means to ask again.
    const auto poll = [&] {
        const auto reply = api.post_form("/api/companion/device/token",
                                         {{"device_code", "fake-device-code"},
                                          {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
        return reply ? reply->text : reply.error().to_string();
    };
    ASSERT_TRUE(api.post_form("/api/companion/device/code", {}));
    EXPECT_EQ(poll(), R"({"error":"authorization_pending"})");
    // A visit with a code that was not handed out gets 404 and must not approve the waiting one,
    // as the next poll shows.
    EXPECT_EQ(api.get_json("/link?code=BRIM-0002", "").value().status, 404);
    EXPECT_EQ(poll(), R"({"error":"authorization_pending"})");
    EXPECT_EQ(api.get_json("/link?code=BRIM-0001", "").value().status, 200);
    EXPECT_EQ(poll(), R"({"access_token":"fake-token","token_type":"Bearer"})");
    // A new code waits for its own visit.
    ASSERT_TRUE(api.post_form("/api/companion/device/code", {}));
    // The earlier approval does not carry over, or this poll would return a token at once.
    EXPECT_EQ(poll(), R"({"error":"authorization_pending"})");
}

}  // namespace
}  // namespace brimvale::fake
