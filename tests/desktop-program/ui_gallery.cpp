// Every building block of the window's drawing interface in one window, through the real shell.
// What the user does is printed on standard output, one line each, for the tests to read.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "desktop/picture.h"
#include "desktop/shell.h"

namespace brimvale::desktop {
namespace {

// Opens one window through run_shell, which builds a Gallery and has it draw its whole content
// anew in each update. The drawing calls return what the user did to a widget, and the code acts
// on that on the spot: it changes a member where one is concerned and prints a line through say().
// What must last from one frame to the next, such as the open dialog, the tick and the typed name,
// lives in the Gallery's members. A reader can follow a run from "started" to "ended".
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Standard output to a pipe is normally fully buffered, so without the flush a reader would
    // wait for lines already written. The _Exit in main is not bound to flush them either.
    std::fflush(stdout);
}

class Gallery final : public ShellApp {
public:
    Gallery(ShellContext& shell, bool slow) : m_window(shell.window()), m_slow(slow) {
        shell.apply_theme();
        m_logo = shell.load_texture("logo", icon_from_png(logo_png()));
        // Printed while the app is being built, before its first update, so it does not show that
        // a frame has been drawn.
        say("started");
    }

    void update(Frame& frame) override {
        Ui& ui = frame.ui();
        // Only reports the request; nothing in update() holds the close back.
        if (frame.close_requested()) say("closing");
        // Checked before the content is drawn, so a click on "Open dialog" later in this same
        // update brings up the dialog in the next one.
        if (m_dialog) draw_dialog(ui);
        ui.top_bar([&] {
            ui.row([&] {
                ui.text("A bar across the top", TextStyle{.color = palette::orange, .strong = true});
                if (ui.primary_button("Bar action")) say("clicked Bar action");
            });
        });
        ui.central_panel([&] {
            ui.row([&] {
                ui.image(m_logo, 40, 40);
                ui.column([&] {
                    ui.text("Gallery", TextStyle{.strong = true, .size = TextSize::Heading});
                    ui.text("Every block of the window", TextStyle{.color = palette::muted, .size = TextSize::Small});
                });
            });
            ui.space(6);
            ui.scroll_area([&] { draw_content(ui); });
        });
        if (m_slow) {
            // One slow frame after another, each far longer than a click.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Asks for the next frame at once, so the 300 ms sleeps follow each other without idle
            // time between them.
            frame.request_frame_within(std::chrono::milliseconds(0));
        } else {
            frame.request_frame_within(std::chrono::seconds(1));
        }
    }

private:
    void draw_content(Ui& ui) {
        ui.card([&] {
            // Mixes Cyrillic, accented Greek, Chinese and punctuation in one line, so the text
            // needs glyphs from several scripts.
            ui.dot_row(palette::green, "Linked as Алексей · Ἀθηνᾶ · 小明 › done…");
            ui.dot_row(palette::red, "server: a problem that is long enough to need more than one line of this card");
            ui.dot_row(palette::muted, "Character: 李小龍-燃烧之刃");
            ui.dot_row(palette::green, "李小龍-燃烧之刃 · Aelwen-Silver Hand · Алексей", TextStyle{.strong = true});
            ui.text("On another device? Open https://brimvale.app/link and enter the code.",
                    TextStyle{.color = palette::muted, .size = TextSize::Small});
            (void)ui.checkbox("Analyze my pulls (upload a ~2 KB summary after each pull)", false);
            ui.separator();
            // The result is tested for holding a value, not for being true. Unticking yields a
            // value of false, which still enters the branch and prints "ticked false".
            if (auto ticked = ui.checkbox("Tick me", m_ticked)) {
                m_ticked = *ticked;
                say(fmt::format("ticked {}", m_ticked));
            }
            ui.checkbox("Greyed out", true, false);
            ui.row([&] {
                // The field edits m_name in place, and the line printed carries the whole text so
                // far, not just the last key.
                if (ui.text_field("name", m_name, 200)) say(fmt::format("typed {}", m_name));
                if (ui.button("Plain")) say("clicked Plain");
                // The line is there to give a click away: if it is ever printed, a disabled button
                // has taken one.
                if (ui.button("Disabled", false)) say("clicked Disabled");
            });
        });
        ui.space(6);
        ui.card([&] {
            ui.text("Ready", TextStyle{.color = palette::green, .strong = true, .size = TextSize::Large});
            ui.text("BRIM-0001", TextStyle{.color = palette::orange, .strong = true, .size = TextSize::Code, .monospace = true});
            ui.row([&] {
                ui.spinner();
                ui.text("Waiting for approval...");
            });
            ui.collapsing("More", [&] { ui.text("Inside the section"); });
        });
        ui.space(8);
        ui.row([&] {
            if (ui.primary_button("Open dialog")) {
                m_dialog = true;
                say("dialog opened");
            }
            for (const char* word : {"One", "Two", "Three", "Four", "Five", "Six", "Seven"}) {
                if (ui.button(word)) say(fmt::format("clicked {}", word));
            }
        });
    }

    void draw_dialog(Ui& ui) {
        ui.modal("dialog", [&] {
            ui.text("Only the button below closes this dialog.");
            if (ui.primary_button("Close dialog")) {
                // Takes effect from the next update; the current frame still finishes drawing the
                // dialog.
                m_dialog = false;
                say("dialog closed");
            }
        });
    }

    std::shared_ptr<WindowHandle> m_window;
    bool m_slow;
    TextureId m_logo = 0;
    bool m_dialog = false;
    bool m_ticked = false;
    std::string m_name;
};

}  // namespace
}  // namespace brimvale::desktop

/// `--slow-frames` draws every frame slowly, without pause.
int main(int argc, char** argv) {
    using namespace brimvale::desktop;
    // Just the first argument is looked at, and it must match exactly.
    const bool slow = argc > 1 && std::string_view(argv[1]) == "--slow-frames";
    const WindowOptions options{.title = "Brimvale Gallery", .icon = app_icon_image()};
    // The callback builds the app from the context the shell passes in. Its return type is spelled
    // out because make_unique gives a pointer to Gallery, which has to become one to ShellApp.
    const auto shown = run_shell(options, [slow](ShellContext& shell) -> std::unique_ptr<ShellApp> {
        return std::make_unique<Gallery>(shell, slow);
    });
    // A shell that fails gives its reason on standard error and exit code 1, and "ended" is not
    // printed.
    if (!shown) {
        std::fputs(fmt::format("Error: {}\n", shown.error()).c_str(), stderr);
        return 1;
    }
    say("ended");
    // As the program does: what the libraries keep until the end is not torn down.
    std::_Exit(0);
}
