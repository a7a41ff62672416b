// The line editor's keys, redrawing and output buffer.
#include "runtime/terminal/terminal_editor.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/case_folding.h"
#include "runtime/terminal/terminal_keys.h"
#include "runtime/terminal/terminal_tty.h"

namespace zan::console {

// ---- output buffer ----------------------------------------------------------------------------

BufferAlloc g_output_buffer_alloc = std::malloc;

void output_buffer_fatal(size_t need) {
    tty_restore_all();
    std::fflush(stdout);
    std::string msg = "Cannot allocate memory: init-buffer: " + std::to_string(need) + "\n";
    ssize_t ignored = ::write(STDOUT_FILENO, msg.data(), msg.size());
    (void)ignored;
    std::_Exit(EXIT_NO_MEMORY);
}

OutputBuffer::~OutputBuffer() { release(); }

void OutputBuffer::release() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

void OutputBuffer::grow(size_t need) {
    size_t capacity = capacity_;
    if (!data_ || capacity < need) capacity = capacity < need ? need * 2 : capacity;
    void* fresh = g_output_buffer_alloc(capacity);
    if (!fresh) output_buffer_fatal(need);
    if (data_ && size_) std::memcpy(fresh, data_, size_);
    std::free(data_);
    data_ = static_cast<char*>(fresh);
    capacity_ = capacity;
}

void OutputBuffer::size_for(size_t line_length, size_t prompt_length, u32 unit) {
    if (unit < 2) unit = 2;
    size_t need = (line_length + prompt_length) * unit * 4;
    if (!data_ || capacity_ < need) {
        size_ = 0;
        grow(need);
    }
}

void OutputBuffer::append(const std::string& bytes) {
    if (!data_ || size_ + bytes.size() > capacity_) grow(size_ + bytes.size());
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

u32 line_unit(const std::u32string& line) {
    u32 unit = 1;
    for (u32 cp : line) {
        if (cp > 0xFFFF) return 4;
        if (cp > 0xFF) unit = 2;
    }
    return unit;
}

// ---- the editor ---------------------------------------------------------------------------------

void LineEditor::flush() {
    if (out_.size()) term_->write(std::string(out_.data(), out_.size()));
    out_.clear();
}

LineLayout LineEditor::layout() const {
    return layout_line(prompt_, line_, hidden_, columns_, origin_col_);
}

void LineEditor::place(const TermPos& target) {
    if (at_ == target && !at_.pending) return;
    emit(move_cursor(at_, target));
    at_ = TermPos{target.row, target.col, false};
}

bool LineEditor::too_tall(const LineLayout& l) const { return rows_ > 0 && l.end.row + 1 > rows_; }

namespace {

std::string move_to_screen(int row, int col) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

}  // namespace

void LineEditor::place_in_window(const TermPos& target) {
    emit(move_to_screen(target.row - top_, target.col));
    at_ = TermPos{target.row, target.col, false};
}

// The rows of a text taller than the screen that fit on it, the row
// `focus` among them, drawn from the screen's first row.
void LineEditor::draw_window(const LineLayout& l, int focus) {
    int bottom = std::max(physical_row(l.end), focus);
    if (!windowed_) top_ = bottom - rows_ + 1;
    if (focus < top_) top_ = focus;
    if (focus >= top_ + rows_) top_ = focus - rows_ + 1;
    if (top_ > bottom - rows_ + 1) top_ = bottom - rows_ + 1;
    if (top_ < 0) top_ = 0;
    windowed_ = true;
    emit("\x1b[H\x1b[J");
    LayoutWalker walk(columns_, origin_col_);
    TermPos pen{-1, -1, false};   // where the terminal writes next
    bool shown = false;           // the last character drawn is on the screen
    auto put = [&](const std::string& bytes, int width) {
        if (width == 0) {
            if (shown) emit(bytes);
            return;
        }
        TermPos at = walk.advance(width);
        shown = at.row >= top_ && at.row < top_ + rows_;
        if (!shown) return;
        if (at.row != pen.row || at.col != pen.col) emit(move_to_screen(at.row - top_, at.col));
        emit(bytes);
        pen = TermPos{at.row, at.col + width, false};
    };
    for (const Glyph& g : prompt_) {
        if (g.tab) {
            for (int k = 0; k < 4; k++) put(" ", 1);
        } else if (g.width == 0) {
            emit(g.bytes);   // a colour sequence takes no cell
        } else {
            put(g.bytes, g.width);
        }
    }
    for (u32 cp : line_) {
        Glyph g = line_glyph(cp, hidden_);
        if (g.tab) {
            for (int k = 0; k < 4; k++) put(" ", 1);
        } else {
            put(g.bytes, g.width);
        }
    }
}

void LineEditor::place_cursor() {
    LineLayout l = layout();
    if (!windowed_ && !too_tall(l)) {
        place(l.at(cursor_));
        return;
    }
    TermPos target = l.at(cursor_);
    if (windowed_ && too_tall(l) && target.row >= top_ && target.row < top_ + rows_)
        place_in_window(target);
    else
        refresh();
}

// Writes prompt and line again from the origin and puts the cursor back.
void LineEditor::refresh(bool first) {
    out_.size_for(line_.size(), prompt_text_.size(), line_unit(line_));
    LineLayout l = layout();
    if (too_tall(l)) {
        draw_window(l, l.at(cursor_).row);
        place_in_window(l.at(cursor_));
        return;
    }
    if (windowed_) {
        // The text fits again: it starts on the screen's first row, which
        // the window took.
        emit("\x1b[H\x1b[J");
        windowed_ = false;
        at_ = TermPos{};
        place(TermPos{0, origin_col_, false});
    } else if (!first) {
        place(TermPos{0, origin_col_, false});
        emit("\x1b[J");
    }
    for (const Glyph& g : prompt_) emit(g.bytes);
    for (u32 cp : line_) emit(line_glyph(cp, hidden_).bytes);
    at_ = l.end;
    place(l.at(cursor_));
}

void LineEditor::insert(u32 cp) {
    if (cursor_ == line_.size()) {
        // At the end: only the new character is written. A text that grows
        // taller than the screen scrolls it by the rows it adds.
        line_.push_back(cp);
        cursor_++;
        emit(line_glyph(cp, hidden_).bytes);
        LineLayout l = layout();
        at_ = l.end;
        if (windowed_ || too_tall(l)) {
            if (!windowed_) top_ = 0;
            windowed_ = true;
            top_ = std::max(top_, physical_row(l.end) - rows_ + 1);
        }
        return;
    }
    line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(cursor_), cp);
    cursor_ = cluster_end(cursor_);
    refresh();
}

namespace {

constexpr u32 ZERO_WIDTH_JOINER = 0x200D;

// A combining mark, a variation selector or another zero-width character
// that the terminal shows with the character before it.
bool joins_previous(u32 cp) { return cp > 159 && char_width(cp) == 0; }

bool regional_indicator(u32 cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

}  // namespace

// Where the character that starts at `at` ends, with its marks, the
// characters a joiner binds to it, and a flag's second half.
size_t LineEditor::cluster_end(size_t at) const {
    if (at >= line_.size()) return line_.size();
    if (hidden_) return at + 1;
    size_t i = at + 1;
    if (regional_indicator(line_[at]) && i < line_.size() && regional_indicator(line_[i])) i++;
    while (i < line_.size() && (joins_previous(line_[i]) || line_[i - 1] == ZERO_WIDTH_JOINER)) i++;
    return i;
}

// Where the character before `at` starts (counted from the line's start).
size_t LineEditor::cluster_start(size_t at) const {
    if (at == 0) return 0;
    if (hidden_) return at - 1;
    size_t start = 0;
    for (size_t next = cluster_end(0); next < at; next = cluster_end(next)) start = next;
    return start;
}

// To column 0 of the last row the text takes.
void LineEditor::move_to_last_row() {
    LineLayout l = layout();
    TermPos last{physical_row(l.end), 0, false};
    if (!windowed_) {
        place(last);
        return;
    }
    if (last.row < top_ || last.row >= top_ + rows_) draw_window(l, last.row);
    place_in_window(last);
}

// The candidates take the line's place after the prompt, each followed by
// one space; then, on the next row, the prompt comes again with the line
// (its common part filled in) to edit on.
void LineEditor::show_candidates(const std::vector<Completion>& found) {
    std::u32string list;
    for (size_t k = 1; k < found.size(); k++) {
        list += found[k].text;
        list += U' ';
    }
    line_ = list;
    cursor_ = line_.size();
    refresh();
    move_to_last_row();
    emit("\n");
    // The prompt starts again on a row of its own.
    windowed_ = false;
    origin_col_ = 0;
    at_ = TermPos{};
    line_ = found[0].text;
    cursor_ = found[0].cursor <= line_.size() ? found[0].cursor : line_.size();
    refresh(true);
}

// Where the cursor is after the terminal changed its width, relative to
// the origin. Terminals differ: most wrap the rows of a long line again for
// the new width, and the cursor moves with the character it was on; others
// keep every row as it was and only clip it. The terminal is asked for the
// cursor's column to tell them apart; when its answer fits both, or none
// comes, the rows are taken as wrapped again, as most terminals do.
TermPos LineEditor::cursor_after_resize(int old_columns) {
    TermPos kept{physical_row(at_), at_.pending ? old_columns - 1 : at_.col, false};
    if (kept.col > columns_ - 1) kept.col = columns_ - 1;
    // The character cell the cursor is on (the end of the text counts as
    // one), and the column within it.
    LineLayout before = layout_line(prompt_, line_, hidden_, old_columns, origin_col_);
    size_t cell = line_.size();
    int within = 0;
    if (at_.pending && !line_.empty()) {
        cell = line_.size() - 1;
        within = old_columns - 1 - before.at(cell).col;
    } else if (!(at_.row == before.end.row && at_.col == before.end.col)) {
        cell = line_.size() + 1;
        for (size_t k = 0; k < line_.size(); k++)
            if (before.starts[k].row == at_.row && before.starts[k].col == at_.col) cell = k;
        if (cell > line_.size()) return kept;   // not on the text: nothing moved it
    }
    LineLayout after = layout();
    TermPos wrapped = after.at(cell);
    wrapped.row = physical_row(wrapped);
    if (after.at(cell).pending) wrapped.col = columns_ - 1;
    wrapped.col += within;
    wrapped.pending = false;
    if (wrapped.col > columns_ - 1) wrapped.col = columns_ - 1;
    if (wrapped == kept) return kept;
    flush();
    int col = term_->cursor_column();
    if (col == kept.col && col != wrapped.col) return kept;
    return wrapped;
}

void LineEditor::recall(int entry) {
    line_ = entry < 0 ? std::u32string() : ctx_->history_entry(static_cast<size_t>(entry));
    cursor_ = line_.size();
    refresh();
}

namespace {

// The lines of a prompt before its last line feed, as the terminal is to
// show them (each ending in CR LF, a CR before the LF dropped); empty for a
// prompt of one line.
std::string prompt_head(const std::u32string& prompt) {
    size_t last = prompt.rfind(U'\n');
    if (last == std::u32string::npos) return {};
    std::string head;
    for (size_t start = 0; start <= last;) {
        size_t lf = prompt.find(U'\n', start);
        size_t end = lf > start && prompt[lf - 1] == U'\r' ? lf - 1 : lf;
        for (const Glyph& g : prompt_glyphs(prompt.substr(start, end - start))) head += g.bytes;
        head += "\r\n";
        start = lf + 1;
    }
    return head;
}

}  // namespace

EditOutcome LineEditor::edit(EditorTerminal& term, EditorContext& ctx,
                             const std::u32string& prompt, bool hidden, int origin_col) {
    term_ = &term;
    ctx_ = &ctx;
    // A prompt of several lines: the lines before the last are written once
    // and the last one is the prompt the line is edited after (redrawn with
    // it), starting at column 0.
    std::string head = prompt_head(prompt);
    if (!head.empty()) {
        term.write(head);
        prompt_text_ = prompt.substr(prompt.rfind(U'\n') + 1);
        origin_col = 0;
    } else {
        prompt_text_ = prompt;
    }
    prompt_ = prompt_glyphs(prompt_text_);
    line_.clear();
    cursor_ = 0;
    hidden_ = hidden;
    columns_ = term.columns();
    if (columns_ < 1) columns_ = 1;
    rows_ = term.rows();
    windowed_ = false;
    top_ = 0;
    origin_col_ = origin_col < 0 ? 0 : origin_col % columns_;
    at_ = TermPos{0, origin_col_, false};
    history_pos_ = -1;
    history_len_ = static_cast<int>(ctx.history_count());
    refresh(true);
    flush();

    EditOutcome outcome{{}, EditEnd::enter};
    bool done = false;
    while (!done) {
        i32 key = term.read_key();
        switch (key) {
            case KEY_END_OF_INPUT:
                line_.clear();
                outcome.end = EditEnd::input_ended;
                done = true;
                break;
            case KEY_RESIZE: {
                int old_columns = columns_;
                bool resumed = term.take_resumed();
                term.measure();
                columns_ = term.columns();
                if (columns_ < 1) columns_ = 1;
                rows_ = term.rows();
                if (resumed) {
                    // Back from a stop: the shell wrote below the line.
                    // Prompt and line again, on a row of their own.
                    if (term.cursor_column() != 0) emit("\r\n");
                    windowed_ = false;
                    origin_col_ = 0;
                    at_ = TermPos{};
                    refresh(true);
                    break;
                }
                // A window is drawn again from the screen's first row.
                if (columns_ != old_columns && !windowed_) at_ = cursor_after_resize(old_columns);
                refresh();
                break;
            }
            case '\t': {
                std::vector<Completion> found;
                if (!hidden_) found = ctx.complete(line_, cursor_);
                if (found.empty()) {
                    insert('\t');
                } else if (found.size() == 1) {
                    line_ = found[0].text;
                    cursor_ = found[0].cursor <= line_.size() ? found[0].cursor : line_.size();
                    refresh();
                } else {
                    show_candidates(found);
                }
                break;
            }
            case KEY_ENTER:
                move_to_last_row();
                emit("\n");
                outcome.end = EditEnd::enter;
                done = true;
                break;
            case 8:
            case 127:
                if (cursor_ > 0) {
                    size_t start = cluster_start(cursor_);
                    line_.erase(start, cursor_ - start);
                    cursor_ = start;
                    if (cursor_ == line_.size()) {
                        place_cursor();
                        emit("\x1b[J");
                    } else {
                        refresh();
                    }
                }
                break;
            case 2:
            case KEY_LEFT:
                if (cursor_ > 0) {
                    cursor_ = cluster_start(cursor_);
                    place_cursor();
                }
                break;
            case 6:
            case KEY_RIGHT:
                if (cursor_ < line_.size()) {
                    cursor_ = cluster_end(cursor_);
                    place_cursor();
                }
                break;
            case 14:
            case KEY_DOWN:
                if (history_pos_ < 0) {
                    recall(-1);
                } else {
                    int entry = history_pos_--;
                    recall(entry);
                }
                break;
            case 16:
            case KEY_UP:
                if (history_pos_ >= history_len_ - 1) {
                    recall(-1);
                } else {
                    recall(++history_pos_);
                }
                break;
            case 1:
            case KEY_HOME:
                cursor_ = 0;
                place_cursor();
                break;
            case 5:
            case KEY_END:
                cursor_ = line_.size();
                place_cursor();
                break;
            case KEY_DELETE:
                if (cursor_ < line_.size()) {
                    line_.erase(cursor_, cluster_end(cursor_) - cursor_);
                    refresh();
                }
                break;
            case 11:
                if (cursor_ < line_.size()) {
                    line_.erase(cursor_);
                    place_cursor();
                    emit("\x1b[J");
                }
                break;
            case 4:
                if (line_.empty()) {
                    move_to_last_row();
                    emit("\n");
                    line_ = U"q";
                    outcome.end = EditEnd::quit;
                    done = true;
                } else if (cursor_ < line_.size()) {
                    line_.erase(cursor_, cluster_end(cursor_) - cursor_);
                    refresh();
                }
                break;
            case 3:
                move_to_last_row();
                emit("\n");
                line_ = U"q";
                outcome.end = EditEnd::quit;
                done = true;
                break;
            case KEY_ESCAPE:
                move_to_last_row();
                emit("\n");
                line_.push_back(27);
                outcome.end = EditEnd::escape;
                done = true;
                break;
            default:
                if (key > 31 && key != 127) insert(static_cast<u32>(key));
                break;
        }
        flush();
    }
    outcome.line = line_;
    return outcome;
}

}  // namespace zan::console
