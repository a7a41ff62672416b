// The cell buffer: drawing characters with their widths and clipping.
#include "gui/terminal/tui_screen.h"

#include <algorithm>

#include "runtime/core/case_folding.h"

namespace zan::gui {

// The result can come out with x1 below x0 or y1 below y0 when the two rectangles do not meet;
// contains() and empty() then treat it as holding no cell.
TuiRect TuiRect::intersect(const TuiRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

void TuiScreen::resize(int cols, int rows) {
    cols_ = std::max(cols, 0);
    rows_ = std::max(rows, 0);
    // cells_ never shrinks, so a smaller size reuses the old storage; cell() and at() index by y *
    // cols_ + x and never reach the spare cells past cols_ * rows_.
    size_t need = static_cast<size_t>(cols_) * rows_;
    if (need > cells_.size()) cells_.resize(need);
    clear();
}

void TuiScreen::clear() {
    // Every cell in the vector is zeroed, spare ones included, and all combining marks go with
    // them.
    std::fill(cells_.begin(), cells_.end(), TuiCell{0, 0, 0, 0});
    marks_.clear();
}

const std::u32string* TuiScreen::marks_at(int x, int y) const {
    if (marks_.empty() || !bounds().contains(x, y)) return nullptr;
    // Marks are keyed by the same y * cols_ + x index as the cells.
    auto it = marks_.find(static_cast<size_t>(y) * cols_ + x);
    return it == marks_.end() ? nullptr : &it->second;
}

void TuiScreen::add_mark(int x, int y, u32 cp, const TuiRect& clip) {
    // A mark joins the cell just before x; when that cell is the second half of a double-width
    // character it steps back to the lead cell, e.g. a wide character in columns 3 and 4 with a
    // mark put at x = 5 gives base 3.
    int base = x - 1;
    if (base >= 0 && base < cols_ && y >= 0 && y < rows_ && (cell(base, y).attr & CELL_CONTINUATION)) base--;
    // No mark is kept on a cell that holds no character (code point 0) or that lies outside the
    // clip.
    if (base < 0 || !clip.contains(base, y) || cell(base, y).cp == 0) return;
    std::u32string& marks = marks_[static_cast<size_t>(y) * cols_ + base];
    // A run of marks longer than any script needs is cut.
    if (marks.size() < 8) marks += static_cast<char32_t>(cp);
}

// Keeps a double-width character whole or not at all: when (x, y) is one
// half of one, the other half becomes a blank cell of its style.
void TuiScreen::split_wide_at(int x, int y) {
    TuiCell& c = cell(x, y);
    if ((c.attr & CELL_CONTINUATION) && x > 0) {
        TuiCell& lead = cell(x - 1, y);
        lead.cp = ' ';
        drop_marks(x - 1, y);
    } else if (x + 1 < cols_ && (cell(x + 1, y).attr & CELL_CONTINUATION)) {
        TuiCell& rest = cell(x + 1, y);
        rest.cp = ' ';
        rest.attr &= ~CELL_CONTINUATION;
    }
    // The written cell always ends as a lead cell, never as a second half.
    c.attr &= ~CELL_CONTINUATION;
}

int TuiScreen::put(int x, int y, u32 cp, const TuiStyle& style, const TuiRect& clip) {
    // Clipping to the screen first keeps every later cell() index in range.
    TuiRect r = clip.intersect(bounds());
    int width = char_width(cp);
    // A zero-width character is handled before the clip test on x, since it lands on the cell
    // before x, not on x itself.
    if (width == 0) {
        add_mark(x, y, cp, r);
        return 0;
    }
    if (!r.contains(x, y)) return 0;
    split_wide_at(x, y);
    drop_marks(x, y);
    // No room for the second half inside the clip: with clip x1 = 10 and x = 9 the cell becomes a
    // blank in the style and 1 column is reported.
    if (width == 2 && x + 1 >= r.x1) {
        cell(x, y) = {' ', style.bg, style.fg, style.attr};
        return 1;
    }
    cell(x, y) = {cp, style.bg, style.fg, style.attr};
    if (width == 2) {
        // Column x + 1 may have been the lead of another wide character; its old second half at x
        // + 2 is blanked so it does not dangle.
        split_wide_at(x + 1, y);
        if (x + 2 < cols_ && (cell(x + 2, y).attr & CELL_CONTINUATION)) {
            cell(x + 2, y).cp = ' ';
            cell(x + 2, y).attr &= ~CELL_CONTINUATION;
        }
        drop_marks(x + 1, y);
        // The second half carries the style with code point 0 and the continuation flag, so it is
        // not written by itself.
        cell(x + 1, y) = {0, style.bg, style.fg, style.attr | CELL_CONTINUATION};
    }
    return width;
}

// The clipped rectangle is passed as put's clip, so a wide character in the last column of rect
// becomes a blank.
void TuiScreen::fill(const TuiRect& rect, u32 cp, const TuiStyle& style) {
    TuiRect r = rect.intersect(bounds());
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) put(x, y, cp, style, r);
}

// Only flags are added; characters, colours and wide halves stay as they are.
void TuiScreen::add_attributes(const TuiRect& rect, u32 attr) {
    TuiRect r = rect.intersect(bounds());
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) cell(x, y).attr |= attr;
}

u32 utf8_next(const std::string& text, size_t& i) {
    u8 b = static_cast<u8>(text[i]);
    // The lead byte gives the number of continuation bytes; a stray continuation byte (0x80 to
    // 0xBF) or 0xF8 and above gives -1.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra == 0) {
        i++;
        return b;
    }
    // All extra bytes must lie within the text; a sequence cut off at the end gives U+FFFD and
    // consumes only its lead byte.
    if (extra < 0 || i + static_cast<size_t>(extra) > text.size() - 1) {
        i++;
        return 0xFFFD;
    }
    // The lead byte keeps 5, 4 or 3 payload bits: for C3 A9, 0xC3 & 0x1F = 3, then (3 << 6) | 0x29
    // = 0xE9.
    u32 cp = b & (0x3Fu >> extra);
    for (int k = 1; k <= extra; k++) {
        u8 c = static_cast<u8>(text[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded anew
            // on the next call.
            i++;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    static const u32 kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and surrogates are all
    // rejected.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        i++;
        return 0xFFFD;
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

// An empty text measures 0 columns by 1 line; "ab\ncde" gives 3 columns by 2 lines.
TuiTextSize text_size(const std::u32string& text) {
    int widest = 0, col = 0, lines = 1;
    for (u32 cp : text) {
        if (cp == '\n') {
            widest = std::max(widest, col);
            col = 0;
            lines++;
            continue;
        }
        col += char_width(cp);
    }
    return {std::max(widest, col), lines};
}

TuiTextSize text_size(const std::string& utf8) {
    std::u32string cps;
    // Bad bytes count as U+FFFD, each one measured by its own width.
    for (size_t i = 0; i < utf8.size();) cps += utf8_next(utf8, i);
    return text_size(cps);
}

}  // namespace zan::gui
