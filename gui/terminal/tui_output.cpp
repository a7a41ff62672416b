// Frames, attribute changes and the mode sequences of the text-mode back end.
#include "gui/terminal/tui_output.h"

#include <cstdio>

#include "gui/terminal/tui_color.h"
#include "runtime/terminal/console_screen.h"

namespace zan::gui {

namespace {
// Appends a control sequence with one number: 3 and 'A' give ESC [ 3 A, which moves the cursor up
// three rows.
void csi(std::string& out, int n, char final_byte) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "\x1b[%d%c", n, final_byte);
    out += buf;
}
// A DEC private mode, set with 'h' or reset with 'l': mode 25 switched on gives ESC [ ? 25 h.
void private_mode(std::string& out, int mode, bool on) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "\x1b[?%d%c", mode, on ? 'h' : 'l');
    out += buf;
}
// True only when the flag is clear in from and set in to; turned_off below is the reverse.
bool turned_on(const TuiCell& from, const TuiCell& to, u32 flag) {
    return !(from.attr & flag) && (to.attr & flag);
}
bool turned_off(const TuiCell& from, const TuiCell& to, u32 flag) {
    return (from.attr & flag) && !(to.attr & flag);
}
}  // namespace

// Writes only what differs between the two cells, so a run of cells in one style costs no
// sequences after its first cell.
void append_attribute_changes(std::string& out, const TuiCell& from, const TuiCell& to) {
    // Bold and dim share their "off" sequence: when either goes off, both
    // are reset and the one that stays is set again.
    if (turned_off(from, to, CELL_BOLD) || turned_off(from, to, CELL_DIM)) {
        out += "\x1b[22m";
        // From bold and dim to dim alone, for example, this writes 22m and then 2m.
        if (to.attr & CELL_DIM) out += "\x1b[2m";
        if (to.attr & CELL_BOLD) out += "\x1b[1m";
    } else {
        if (turned_on(from, to, CELL_DIM)) out += "\x1b[2m";
        if (turned_on(from, to, CELL_BOLD)) out += "\x1b[1m";
    }
    // Each of these has its own "off" sequence, so its on and off cases are checked apart from the
    // others.
    static const struct {
        u32 flag;
        const char* on;
        const char* off;
    } kToggles[] = {{CELL_REVERSE, "\x1b[7m", "\x1b[27m"},
                    {CELL_ITALIC, "\x1b[3m", "\x1b[23m"},
                    {CELL_STRIKE, "\x1b[9m", "\x1b[29m"},
                    {CELL_UNDERLINE, "\x1b[4m", "\x1b[24m"}};
    for (const auto& t : kToggles) {
        if (turned_on(from, to, t.flag)) out += t.on;
        if (turned_off(from, to, t.flag)) out += t.off;
    }
    // append_color writes a foreground color when its last argument is true, a background color
    // otherwise.
    if (from.fg != to.fg) append_color(out, to.fg, true);
    if (from.bg != to.bg) append_color(out, to.bg, false);
}

// Full screen, the frame starts at the top left. Inline, a carriage return and cursor_row rows up
// reach the view's first row, and erasing to the end of the screen removes the rows of a taller
// earlier frame. at.cursor_row comes back as the row where the cursor is left.
std::string frame_bytes(const TuiScreen& screen, TuiPlacement& at) {
    std::string out;
    int cols = screen.cols(), rows = screen.rows();
    if (cols < 1 || rows < 1) return out;
    out.reserve(static_cast<size_t>(cols) * rows * 2 + 64);
    if (at.full_screen) {
        out += "\x1b[H";
    } else {
        out += '\r';
        if (at.cursor_row > 0) csi(out, at.cursor_row, 'A');
        out += "\x1b[0J";
    }
    // Every frame ends by going back to the plain cell, so the changes of this one start from it.
    TuiCell last{0, 0, 0, 0};
    for (int y = 0; y < rows; y++) {
        for (int x = 0; x < cols; x++) {
            const TuiCell& c = screen.at(x, y);
            // This cell is covered by the wide character written before it.
            if (c.attr & CELL_CONTINUATION) continue;
            append_attribute_changes(out, last, c);
            last = c;
            // Masked cells show '*' in place of any character.
            if (c.attr & CELL_MASKED) {
                out += '*';
            } else {
                char buf[4];
                // An empty cell, code point 0, is written as a space.
                int n = console_utf8_encode(c.cp ? c.cp : ' ', buf);
                out.append(buf, static_cast<size_t>(n));
                // The combining marks kept for a cell follow its base character.
                if (const std::u32string* marks = screen.marks_at(x, y))
                    for (char32_t m : *marks) out.append(buf, static_cast<size_t>(console_utf8_encode(m, buf)));
            }
        }
        // No newline follows the last row, so the terminal does not scroll one line past the
        // frame. The background is reset before each newline so that a scroll does not fill the
        // new line with it; last.bg follows what the terminal now holds.
        if (y + 1 < rows) {
            last.bg = 0;
            out += "\x1b[49m\r\n";
        }
    }
    append_attribute_changes(out, last, TuiCell{0, 0, 0, 0});
    // A caret outside the frame (its widget lies beyond the terminal's edge)
    // shows no cursor: the cursor never leaves the drawn rows and columns.
    if (at.caret && !screen.bounds().contains(at.caret_col, at.caret_row)) at.caret = false;
    // After the last row the cursor is on row rows - 1. For 5 rows and a caret at row 1, column 4,
    // it moves up 3 rows and right 4 columns.
    if (at.caret) {
        out += '\r';
        if (rows - at.caret_row - 1 > 0) csi(out, rows - at.caret_row - 1, 'A');
        if (at.caret_col > 0) csi(out, at.caret_col, 'C');
        at.cursor_row = at.caret_row;
    } else {
        // With no caret the cursor stays at the end of the last row; cursor_row tells the next
        // frame and the print hooks where that is.
        at.cursor_row = rows - 1;
    }
    return out;
}

// Xterm's button reports, any-motion reports and the two extended coordinate encodings, all
// switched in one order for on and for off.
std::string mouse_bytes(bool on) {
    std::string out;
    for (int mode : {1000, 1003, 1015, 1006}) private_mode(out, mode, on);
    return out;
}

// Mode 1049 is xterm's alternate screen; it is cleared on entry so nothing left from before shows.
std::string alt_screen_bytes(bool on) {
    std::string out;
    private_mode(out, 1049, on);
    if (on) out += "\x1b[2J";
    return out;
}

std::string cursor_bytes(bool visible) {
    std::string out;
    private_mode(out, 25, visible);
    return out;
}

// Moves from cursor_row to the last drawn row and then onto a new line under the view. For 5 rows
// with the cursor on row 1, this writes ESC [ 3 B and then \r\n. Nothing is written for no rows.
std::string below_bytes(int rows, int cursor_row) {
    std::string out;
    if (rows <= 0) return out;
    int below = rows - 1 - cursor_row;
    if (below > 0) csi(out, below, 'B');
    out += "\r\n";
    return out;
}

// On the alternate screen no rows need stepping below: switching back shows the main screen as it
// was.
std::string leave_bytes(int rows, int cursor_row, const TuiModes& modes) {
    std::string out;
    if (!modes.alt_screen) out += below_bytes(rows, cursor_row);
    if (modes.mouse) out += mouse_bytes(false);
    if (modes.alt_screen) out += alt_screen_bytes(false);
    if (modes.cursor_hidden) out += cursor_bytes(true);
    return out;
}

// Erases the drawn rows from the view's first row down and leaves the cursor there, so printed
// text takes their place. cursor_row becomes 0 whether anything was drawn or not.
std::string before_print_bytes(bool drawn, int& cursor_row) {
    std::string out;
    if (drawn) {
        out += '\r';
        if (cursor_row > 0) csi(out, cursor_row, 'A');
        out += "\x1b[0J";
    }
    cursor_row = 0;
    return out;
}

}  // namespace zan::gui
