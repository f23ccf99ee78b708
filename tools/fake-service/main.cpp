// brimvale-fake-service: the stand-in service as a program, for end-to-end runs and the demo.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/number.h"
#include "fake-service/fake_service.h"

namespace {

constexpr std::string_view k_usage =
    "usage: brimvale-fake-service [--port N] [--host ADDR] [--token TOKEN --account NAME]\n"
    "                             [--pending-polls N] [--deny | --expire] [--interval S] [--expires-in S]\n"
    "                             [--downloads DIR] [--raw-logs-need-consent] [--quiet]\n";

struct Arguments {
    brimvale::fake::ServiceOptions options;
    brimvale::fake::DeviceScript device;
    std::string token;
    std::string account = "Tester";
    bool raw_logs_need_consent = false;
    bool quiet = false;
};

[[noreturn]] void usage_error(std::string_view message) {
    fmt::print(stderr, "{}\n\n{}", message, k_usage);
    std::exit(2);
}

std::uint64_t number_argument(std::string_view flag, const char* value) {
    const auto n = brimvale::base::parse_uint64(value);
    if (!n) {
        usage_error(fmt::format("{} needs a whole number, not '{}'", flag, value));
    }
    return *n;
}

Arguments parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage_error(fmt::format("{} needs a value", flag));
            }
            return argv[++i];
        };
        if (flag == "--port") {
            args.options.port = static_cast<int>(number_argument(flag, value()));
        } else if (flag == "--host") {
            args.options.host = value();
        } else if (flag == "--token") {
            args.token = value();
        } else if (flag == "--account") {
            args.account = value();
        } else if (flag == "--pending-polls") {
            args.device.pending_polls = static_cast<int>(number_argument(flag, value()));
        } else if (flag == "--deny") {
            args.device.ending = brimvale::fake::DeviceScript::Ending::Deny;
        } else if (flag == "--expire") {
            args.device.ending = brimvale::fake::DeviceScript::Ending::Expire;
        } else if (flag == "--interval") {
            args.device.interval = number_argument(flag, value());
        } else if (flag == "--expires-in") {
            args.device.expires_in = number_argument(flag, value());
        } else if (flag == "--downloads") {
            args.options.downloads_dir = value();
        } else if (flag == "--raw-logs-need-consent") {
            args.raw_logs_need_consent = true;
        } else if (flag == "--quiet") {
            args.quiet = true;
        } else if (flag == "--help" || flag == "-h") {
            fmt::print("{}", k_usage);
            std::exit(0);
        } else {
            usage_error(fmt::format("unknown argument '{}'", flag));
        }
    }
    if (args.options.port > 65535) {
        usage_error("--port must be at most 65535");
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args = parse_arguments(argc, argv);

    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto started = brimvale::fake::FakeService::start(args.options);
    if (!started) {
        fmt::print(stderr, "brimvale-fake-service: {}\n", started.error());
        return 1;
    }
    brimvale::fake::FakeService& service = **started;
    args.device.account = args.account;
    service.set_device_script(args.device);
    if (!args.token.empty()) {
        service.add_token(args.token, args.account);
    }
    service.set_raw_logs_require_consent(args.raw_logs_need_consent);
    if (!args.quiet) {
        service.set_observer([](const brimvale::fake::RecordedRequest& request, int status) {
            fmt::print("{} {} -> {}\n", request.method, request.path, status);
            std::fflush(stdout);
        });
    }
    fmt::print("brimvale-fake-service listening on {}\n", service.origin());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop_signals, &signal);
    return 0;
}
