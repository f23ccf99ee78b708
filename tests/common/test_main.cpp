// The main of every test program. On Windows a crash on any thread ends the program at once,
// with a line on standard error and a code that is not 0: under Wine 8 a process that crashed
// on a thread other than its first often ended with 0, and the tests it had not run yet went
// unnoticed.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#endif

namespace {

#ifdef _WIN32
constexpr UINT k_crash_exit_code = 3;

LONG WINAPI end_on_crash(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    // Where it happened as module+offset, for addr2line: no debugger comes to print a backtrace.
    HMODULE module = nullptr;
    char path[MAX_PATH] = "?";
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(record.ExceptionAddress), &module);
    if (module != nullptr) GetModuleFileNameA(module, path, sizeof path);
    const char* name = std::strrchr(path, '\\');
    name = name != nullptr ? name + 1 : path;
    const auto offset = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress) - reinterpret_cast<std::uintptr_t>(module);
    std::fprintf(stderr, "crashed: unhandled exception 0x%08lx at %s+0x%llx on thread %lu\n", record.ExceptionCode,
                 name, static_cast<unsigned long long>(offset), GetCurrentThreadId());
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), k_crash_exit_code);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetUnhandledExceptionFilter(end_on_crash);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
