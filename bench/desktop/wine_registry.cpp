/*
 * Builds the text of a synthetic Wine machine registry of at least a requested size, with one
 * World of Warcraft key among generated filler. The generator loops over a serial number, and its
 * remainder modulo 5 picks which kind of record to append. Each record function opens a section
 * and then adds values, since a value belongs to the section written last. All of them share one
 * Writer, which appends to a single string and supplies pseudo-random data from a fixed seed, so
 * equal arguments give equal text within one build.
 */
#include "wine_registry.h"

#include <fmt/format.h>

#include <random>

namespace brimvale::desktop::bench {
namespace {

/// Backslashes and quotes escaped as Wine writes names and string data.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Input C:\a becomes C:\\a, so callers pass ordinary single-backslash paths and must not
        // escape them beforehand.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Keeps a reference to the caller's string, which must outlive the Writer; the string may
// reallocate freely as it grows.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    void section(std::string_view key) {
        m_out += fmt::format("\n[{}] {}\n#time={:x}\n", escaped(key), 1700000000 + m_random() % 5000000,
                             0x1da0000000000000ULL + m_random() % 0xffffffffffULL);
    }
    void string(std::string_view name, std::string_view value) {
        // An empty name selects the key's default value, written as an unquoted @. Only this
        // method handles that case.
        m_out += name.empty() ? "@=" : fmt::format("\"{}\"=", escaped(name));
        m_out += fmt::format("\"{}\"\n", escaped(value));
    }
    void expandable(std::string_view name, std::string_view value) {
        m_out += fmt::format("\"{}\"=str(2):\"{}\"\n", escaped(name), escaped(value));
    }
    void dword(std::string_view name) { m_out += fmt::format("\"{}\"=dword:{:08x}\n", escaped(name), m_random() % 4096); }
    /// A binary value wrapped at Wine's line width.
    void hex(std::string_view name, std::size_t bytes) {
        std::string line = fmt::format("\"{}\"=hex:", escaped(name));
        for (std::size_t i = 0; i < bytes; ++i) {
            std::string byte = fmt::format("{:02x}", m_random() % 256);
            if (i + 1 < bytes) byte += ',';
            // The limit leaves room for the trailing backslash, so a wrapped line has at most 80
            // characters unless the name itself is too long. For "Data" the prefix takes 11
            // characters and each byte with its comma 3, so 22 bytes reach 77 and the next would
            // make 80, which wraps. Continuation lines start with two spaces and hold 25 such
            // bytes.
            if (line.size() + byte.size() > 79) {
                m_out += line + "\\\n";
                line = "  ";
            }
            line += byte;
        }
        m_out += line + '\n';
    }
    // The last group joins a 32-bit draw and a 16-bit draw into 48 bits, exactly twelve hex
    // digits.
    [[nodiscard]] std::string guid() {
        return fmt::format("{{{:08X}-{:04X}-{:04X}-{:04X}-{:012X}}}", m_random(), m_random() % 0x10000,
                           m_random() % 0x10000, m_random() % 0x10000,
                           (std::uint64_t{m_random()} << 16 | m_random() % 0x10000) & 0xffffffffffffULL);
    }
    // The count must not be zero, because it is the divisor.
    [[nodiscard]] unsigned pick(unsigned count) { return m_random() % count; }

private:
    std::string& m_out;
    // Adding, removing or reordering draws changes every random value generated afterwards.
    std::mt19937 m_random{20261217};
};

constexpr std::string_view k_dlls[] = {"ole32.dll", "shell32.dll", "oleaut32.dll", "mshtml.dll", "msxml3.dll",
                                       "quartz.dll", "wbemprox.dll", "urlmon.dll", "windowscodecs.dll"};
constexpr std::string_view k_extensions[] = {".txt", ".htm", ".xml", ".png", ".jpg", ".exe", ".dll", ".bat", ".lnk",
                                             ".zip", ".wav", ".mp3", ".ini", ".inf", ".msi", ".url"};

// The CLSID and DLL name are drawn once and reused, so the system32 and syswow64 entries describe
// the same component.
void com_server(Writer& writer, std::size_t serial) {
    const std::string clsid = writer.guid();
    const std::string dll(k_dlls[writer.pick(std::size(k_dlls))]);
    writer.section(fmt::format("Software\\Classes\\CLSID\\{}", clsid));
    writer.string("", fmt::format("Wine component {}", serial));
    writer.section(fmt::format("Software\\Classes\\CLSID\\{}\\InprocServer32", clsid));
    writer.string("", fmt::format("C:\\windows\\system32\\{}", dll));
    writer.string("ThreadingModel", serial % 3 == 0 ? "Apartment" : "Both");
    if (serial % 4 == 0) {
        writer.section(fmt::format("Software\\Classes\\CLSID\\{}\\ProgID", clsid));
        writer.string("", fmt::format("Wine.Component{}.1", serial));
    }
    writer.section(fmt::format("Software\\Classes\\Wow6432Node\\CLSID\\{}\\InprocServer32", clsid));
    writer.string("", fmt::format("C:\\windows\\syswow64\\{}", dll));
    writer.string("ThreadingModel", "Both");
}

void interface(Writer& writer, std::size_t serial) {
    const std::string iid = writer.guid();
    writer.section(fmt::format("Software\\Classes\\Interface\\{}", iid));
    writer.string("", fmt::format("IWineInterface{}", serial));
    writer.section(fmt::format("Software\\Classes\\Interface\\{}\\NumMethods", iid));
    writer.string("", fmt::format("{}", 3 + serial % 40));
    writer.section(fmt::format("Software\\Classes\\Interface\\{}\\ProxyStubClsid32", iid));
    writer.string("", "{00020424-0000-0000-C000-000000000046}");
}

void uninstall_entry(Writer& writer, std::size_t serial) {
    const std::string key = fmt::format("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{}", writer.guid());
    writer.section(key);
    writer.string("DisplayName", fmt::format("Runtime package {} (x64)", serial));
    writer.string("DisplayVersion", fmt::format("{}.{}.{}", 1 + serial % 14, serial % 10, 30000 + serial));
    writer.string("Publisher", "Sample Software Foundation");
    writer.expandable("UninstallString", fmt::format("%SystemRoot%\\system32\\msiexec.exe /X{}", serial));
    writer.dword("EstimatedSize");
    writer.dword("NoModify");
    // The length runs from 24 to 71 bytes, varying how often the value wraps.
    writer.hex("Signature", 24 + serial % 48);
}

void service(Writer& writer, std::size_t serial) {
    const std::string key = fmt::format("System\\CurrentControlSet\\Services\\winesvc{}", serial);
    writer.section(key);
    writer.string("DisplayName", fmt::format("Wine service {}", serial));
    writer.dword("ErrorControl");
    writer.expandable("ImagePath", fmt::format("%SystemRoot%\\system32\\winesvc{}.exe", serial));
    writer.dword("Start");
    writer.dword("Type");
    writer.section(key + "\\Parameters");
    writer.hex("Data", 64 + serial % 200);
}

void file_class(Writer& writer, std::size_t serial) {
    const std::string_view extension = k_extensions[serial % std::size(k_extensions)];
    // The quotient keeps keys distinct when extensions repeat: serial 2 gives .xml0 and serial 37
    // gives .exe2.
    writer.section(fmt::format("Software\\Classes\\{}{}", extension, serial / std::size(k_extensions)));
    writer.string("", fmt::format("{}file", extension.substr(1)));
    writer.string("Content Type", "application/octet-stream");
    writer.section(fmt::format("Software\\Classes\\{}file{}\\shell\\open\\command", extension.substr(1), serial));
    writer.string("", "\"C:\\windows\\system32\\winebrowser.exe\" -nohome \"%1\"");
}

void game_key(Writer& writer, std::string_view install_path) {
    writer.section("Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft");
    writer.string("GamePath", fmt::format("{}_retail_\\Wow.exe", install_path));
    writer.string("InstallPath", install_path);
    writer.dword("Locale");
}

}  // namespace

std::string generate_system_reg(std::size_t bytes, std::string_view install_path) {
    std::string out = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
    // The extra space lets the last record run past the target, as records are never cut short.
    out.reserve(bytes + 4096);
    Writer writer(out);
    bool game_written = false;
    for (std::size_t serial = 0; out.size() < bytes; ++serial) {
        switch (serial % 5) {
            case 0: com_server(writer, serial); break;
            case 1: interface(writer, serial); break;
            case 2: file_class(writer, serial); break;
            case 3: uninstall_entry(writer, serial); break;
            default: service(writer, serial); break;
        }
        // Places the game key after the first record that reaches half the target, so a reader
        // scanning from the top passes about half the filler first.
        if (!game_written && out.size() >= bytes / 2) {
            game_key(writer, install_path);
            game_written = true;
        }
    }
    // Reached only when the header alone already meets the target, as with zero bytes, and the
    // loop never runs; the key is therefore written exactly once for any size.
    if (!game_written) game_key(writer, install_path);
    return out;
}

}  // namespace brimvale::desktop::bench
