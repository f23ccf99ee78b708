// brimvale-fake-service: the stand-in service as a program, for end-to-end runs and the demo;
// with --control, the listener through which test programs under Wine start and script services.
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include "base/number.h"
#include "fake-service/control.h"
#include "fake-service/fake_service.h"

// posix_spawnp takes the environment explicitly; passing this one hands the child the variable set
// just before.
extern char** environ;

namespace {

constexpr std::string_view k_usage =
    "usage: brimvale-fake-service [--port N] [--host ADDR] [--token TOKEN --account NAME]\n"
    "                             [--pending-polls N] [--deny | --expire] [--interval S] [--expires-in S]\n"
    "                             [--downloads DIR] [--raw-logs-need-consent] [--quiet]\n"
    "       brimvale-fake-service --control [--port N] [--host ADDR] [-- COMMAND [ARG...]]\n"
    "  --control listens for test programs that start and script services of their own; with a\n"
    "  COMMAND it runs that with BRIMVALE_FAKE_SERVICE_CONTROL set, ends with it and gives its exit code.\n";

// What the command line asked for, with the defaults that hold when a flag is absent. The entries
// of `command` point into argv and are not copies, which is fine because argv lasts as long as the
// program.
struct Arguments {
    brimvale::fake::ServiceOptions options;
    brimvale::fake::DeviceScript device;
    std::string token;
    std::string account = "Tester";
    bool raw_logs_need_consent = false;
    bool quiet = false;
    bool control = false;
    std::vector<char*> command;
};

// Being noreturn lets callers use it where a value is still owed, as the value() lambda below
// does. Status 2 sets a wrong command line apart from a service that failed to start, which gives
// 1.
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
        // Takes the word after the flag and moves `i` past it, so the loop does not read it as a
        // flag too. The word is taken as it stands: in "--token --deny" the token is "--deny". It
        // must be called exactly once for a flag that has a value.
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
        } else if (flag == "--control") {
            args.control = true;
        } else if (flag == "--" && args.control) {
            // Everything after "--" belongs to the command, even words that look like flags of
            // this program. For "prog --control -- make test", i is 2 and the command is argv[3]
            // and argv[4]. The "--" counts only once --control has been read; before that it is an
            // unknown argument. With nothing after it the command stays empty and the listener
            // runs alone.
            args.command.assign(argv + i + 1, argv + argc);
            break;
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

// Runs `command` to its end with the control listener's origin in its environment; a stop
// signal for this program goes on to it.
int run_command(const std::string& origin, std::vector<char*> command, const sigset_t& stop_signals) {
    ::setenv(brimvale::fake::k_control_variable, origin.c_str(), 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits the signal mask, and main() has blocked SIGINT and SIGTERM. Without an
    // empty mask the command would start with both blocked, and the signal passed on below would
    // stay pending unless the command unblocked it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // The argument list handed to a new program must end with a null pointer. The vector is a
    // copy, so the caller's list is untouched.
    command.push_back(nullptr);
    pid_t child = 0;
    // The error number is the return value and not errno, so strerror below is given `failed`.
    const int failed = posix_spawnp(&child, command[0], nullptr, &attributes, command.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        fmt::print(stderr, "brimvale-fake-service: cannot start {}: {}\n", command[0], std::strerror(failed));
        // The status shells use for a command that cannot be found.
        return 127;
    }
    // The main thread is busy in waitpid, so another one waits for the stop signal. It is detached
    // because often no signal comes and it would never finish; it then ends with the process. It
    // captures by value since it may outlive this call's variables.
    std::thread([child, stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        ::kill(child, signal);
    }).detach();
    int status = 0;
    // A wait broken off by a signal handler is not the end of the child, so it is taken up again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A command that exits with 3 gives 3; one killed by SIGTERM, signal 15, gives 128 + 15 = 143,
    // as a shell would report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the control listener either around a command or until a stop signal. `control` owns the
// listener, so it lives until this returns, and thus for the whole run of the command.
int run_control(const Arguments& args, const sigset_t& stop_signals) {
    auto control = brimvale::fake::ControlHost::start(args.options.host, args.options.port);
    if (!control) {
        fmt::print(stderr, "brimvale-fake-service: {}\n", control.error());
        return 1;
    }
    if (!args.command.empty()) {
        return run_command((*control)->origin(), args.command, stop_signals);
    }
    fmt::print("brimvale-fake-service control listening on {}\n", (*control)->origin());
    // Output to a pipe is buffered in blocks, so without the flush a script reading the origin
    // from it would wait for a line that has not been sent.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop_signals, &signal);
    return 0;
}

}  // namespace

// Two modes share the parsing and the signal setup: --control hands over to run_control(), and
// otherwise one service is started, scripted from the flags and kept until SIGINT or SIGTERM.
// `started` owns the service, so returning from here also destroys it.
int main(int argc, char** argv) {
    Arguments args = parse_arguments(argc, argv);

    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    if (args.control) {
        return run_control(args, stop_signals);
    }

    auto started = brimvale::fake::FakeService::start(args.options);
    if (!started) {
        fmt::print(stderr, "brimvale-fake-service: {}\n", started.error());
        return 1;
    }
    brimvale::fake::FakeService& service = **started;
    args.device.account = args.account;
    // All the scripting is done before the "listening" line is printed, so whoever waits for that
    // line finds the service set up.
    service.set_device_script(args.device);
    // The account alone adds nothing: a token is known at the start only if one was given. The
    // same account name also goes into the device script.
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
    // The signal is blocked, so it does not kill the process but is picked up here, and the
    // program can leave by the normal path.
    sigwait(&stop_signals, &signal);
    return 0;
}
