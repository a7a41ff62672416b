// The CSV writer's fast path for a block of rows: the text that to-csv
// writes for it, in one pass. It takes rows (blocks, all as long as the
// first) of string and integer values; anything else makes it decline, and
// the writer in the language writes the rows (or returns its error).
#include "runtime/io/codecs/csv_fast.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/stack.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/char.h"
#include "runtime/datatypes/integer.h"
#include "runtime/core/unicode.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/io/codecs/codec_text.h"

namespace zan {

namespace {

// The text written, in bytes while every character fits one (most CSV),
// in code points from the first that does not.
class TextOut {
public:
    void push(u32 c) {
        if (wide_.empty() && c <= 0xFF) narrow_.push_back(static_cast<u8>(c));
        else widen().push_back(c);
    }
    void push_all(const std::vector<u32>& cs) {
        for (u32 c : cs) push(c);
    }
    void push_bytes(const u8* p, size_t n) {
        if (wide_.empty()) narrow_.insert(narrow_.end(), p, p + n);
        else for (size_t i = 0; i < n; i++) wide_.push_back(p[i]);
    }
    bool is_narrow() const { return wide_.empty(); }

    // A new string! of the text on the data stack.
    ValueCell* push_string() {
        if (!wide_.empty() || narrow_.size() > 0x3FFFFFFFu) return codec_push_text(widen());
        ValueCell* s = string_make_at_unit(unset_push(), static_cast<u32>(narrow_.size()), 1);
        SeriesBuffer* b = series_buffer(s);
        if (!narrow_.empty()) std::memcpy(b->head_ptr(), narrow_.data(), narrow_.size());
        b->tail = b->head + static_cast<u32>(narrow_.size());
        return s;
    }

private:
    std::vector<u8> narrow_;
    std::vector<u32> wide_;

    std::vector<u32>& widen() {
        if (wide_.empty()) {
            wide_.reserve(narrow_.size() * 2 + 16);
            wide_.assign(narrow_.begin(), narrow_.end());
            std::vector<u8>().swap(narrow_);
        }
        return wide_;
    }
};

class RowWriter {
public:
    RowWriter(std::vector<u32> delimiter, u32 quote) : delimiter_(std::move(delimiter)), quote_(quote) {}

    TextOut out;

    bool rows(const ValueCell* data) {
        i32 n = block_length(data);
        u32 head = static_cast<u32>(series_index(data));
        i32 width = -1;
        for (i32 r = 0; r < n; r++) {
            const ValueCell* row = block_cell_at(data, head + static_cast<u32>(r));
            if (row->type() != TYPE_BLOCK) return false;
            i32 len = block_length(row);
            if (width < 0) width = len;
            if (len != width) return false;
            if (!line(row, len)) return false;
        }
        return true;
    }

private:
    std::vector<u32> delimiter_;
    u32 quote_;
    std::vector<u32> field_;

    // Whether a character makes its field quoted.
    bool quotable(u32 c) const {
        if (c == ' ' || c == '\n' || c == '\r' || c == quote_) return true;
        for (u32 d : delimiter_)
            if (c == d) return true;
        return false;
    }

    bool field_text(const ValueCell* v) {
        field_.clear();
        if (v->type() == TYPE_STRING) {
            codec_read_text(v, field_);
        } else if (v->type() == TYPE_INTEGER) {
            for (char c : std::to_string(integer_get(v))) field_.push_back(static_cast<u8>(c));
        } else {
            return false;
        }
        return true;
    }

    // A field of one-byte units that needs no quotes, copied as it lies;
    // false for any other, written by field().
    bool plain_bytes(const ValueCell* v) {
        if (v->type() != TYPE_STRING || !out.is_narrow()) return false;
        if (series_buffer(v)->unit() != 1) return false;
        i32 len = string_length(v);
        if (len <= 0) return false;
        const u8* p = unicode_head_ptr(v);
        for (i32 i = 0; i < len; i++)
            if (quotable(p[i])) return false;
        out.push_bytes(p, static_cast<size_t>(len));
        return true;
    }

    // A field: quoted, with its quote characters doubled, when it holds any
    // character that needs it.
    void field() {
        bool quoted = false;
        for (u32 c : field_) quoted = quoted || quotable(c);
        if (!quoted) {
            out.push_all(field_);
            return;
        }
        out.push(quote_);
        for (u32 c : field_) {
            out.push(c);
            if (c == quote_) out.push(quote_);
        }
        out.push(quote_);
    }

    // A row of one empty field is written as two quote characters, so that
    // it reads back; an empty row is an empty line.
    bool line(const ValueCell* row, i32 len) {
        u32 head = static_cast<u32>(series_index(row));
        for (i32 i = 0; i < len; i++) {
            ValueCell v = *block_cell_at(row, head + static_cast<u32>(i));
            if (v.type() != TYPE_STRING && v.type() != TYPE_INTEGER) return false;
            if (len == 1 && v.type() == TYPE_STRING && string_length(&v) <= 0) {
                out.push(quote_);
                out.push(quote_);
                break;
            }
            if (i) out.push_all(delimiter_);
            if (plain_bytes(&v)) continue;
            field_text(&v);
            field();
        }
        out.push('\n');
        return true;
    }
};

}  // namespace

void csv_routine_fast_encode() {
    ValueCell* top = g_stack.top;
    const ValueCell* delimiter = stack_arg(1);
    std::vector<u32> delim;
    if (delimiter->type() == TYPE_CHAR) delim.push_back(char_get(delimiter));
    else codec_read_text(delimiter, delim);
    RowWriter writer(std::move(delim), char_get(stack_arg(2)));
    ValueCell result;
    if (writer.rows(stack_arg(0))) result = *writer.out.push_string();
    else result = *none_push();
    g_stack.top = top;
    stack_set_last(&result);
}

}  // namespace zan
