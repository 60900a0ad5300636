/*
 * Parses a text of "key" = "value"; entries into a string table. A small reader walks the text
 * once, skipping blanks and comments between tokens and decoding escapes inside quoted strings. It
 * counts lines as it goes so that an error can say where parsing stopped. The first fault ends the
 * parse and drops the entries read so far.
 */
#include "account/Strings.h"

#include "platform/foundation/ReadFile.h"

namespace account {
namespace {

// Holds a view, not a copy, so the text must outlive the reader. A failed read may leave pos
// partway through a token; parseStringTable stops there rather than resuming.
struct Reader {
    std::string_view text;
    std::size_t pos = 0;
    int line = 1;

    bool atEnd() const { return pos >= text.size(); }

    // Skips blanks and comments; false on an unterminated comment.
    bool skip() {
        while (!atEnd()) {
            char c = text[pos];
            if (c == '\n') {
                ++line;
                ++pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos;
            } else if (text.substr(pos, 2) == "//") {
                while (!atEnd() && text[pos] != '\n') ++pos;
            } else if (text.substr(pos, 2) == "/*") {
                std::size_t end = text.find("*/", pos + 2);
                if (end == std::string_view::npos) return false;
                for (std::size_t i = pos; i < end; ++i) line += text[i] == '\n';
                pos = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Expects a code point that is not a surrogate, at most 0x10FFFF. U+00E9 takes the second
    // branch: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Four hexadecimal digits at the read position (consumed); nothing when they are not.
    std::optional<unsigned> readHex4() {
        if (pos + 4 > text.size()) return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            // Digits are consumed one by one, so on a bad digit pos is already past it; the caller
            // has to restore it or give up.
            char h = text[pos++];
            value <<= 4;
            if (h >= '0' && h <= '9') value |= h - '0';
            else if (h >= 'a' && h <= 'f') value |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') value |= h - 'A' + 10;
            else return std::nullopt;
        }
        return value;
    }

    std::optional<std::string> quoted() {
        if (atEnd() || text[pos] != '"') return std::nullopt;
        ++pos;
        std::string out;
        while (!atEnd() && text[pos] != '"') {
            char c = text[pos++];
            // A quoted string may span lines, so raw line breaks inside it count too.
            if (c == '\n') ++line;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            char e = text[pos++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'U':
                case 'u': {
                    auto unit = readHex4();
                    if (!unit) return std::nullopt;
                    unsigned cp = *unit;
                    // A high surrogate followed by an escaped low one is one character.
                    if (cp >= 0xD800 && cp <= 0xDBFF && pos + 6 <= text.size() && text[pos] == '\\' &&
                        (text[pos + 1] == 'U' || text[pos + 1] == 'u')) {
                        // Remembers the second escape: if it is not a low surrogate, pos returns
                        // here and the main loop decodes that escape by itself.
                        const size_t mark = pos;
                        pos += 2;
                        auto low = readHex4();
                        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 +
                            // 0x200 = 0x1F600.
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            pos = mark;
                        }
                    }
                    // A surrogate left alone has no UTF-8 form: the replacement character stands for it.
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                    appendUtf8(out, cp);
                    break;
                }
                default: out += e; break;  // \" \\ and any other character stand for themselves
            }
        }
        // The loop ends at a closing quote or at the end of the text; the latter means the string
        // was never closed.
        if (atEnd()) return std::nullopt;
        ++pos;
        return out;
    }
};

}  // namespace

std::optional<StringTable> parseStringTable(std::string_view text, Error* error) {
    // The byte order mark goes before the reader is made, so text and r.text are the same view and
    // r.pos indexes both.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Reader r{text};
    StringTable table;
    auto fail = [&](const char* what) -> std::optional<StringTable> {
        if (error) *error = Error("Strings", r.line, "Unreadable string table", std::string(what) + " on line " + std::to_string(r.line));
        return std::nullopt;
    };
    while (true) {
        // Skipping before the end test lets a file finish with blanks or comments; an empty text
        // gives an empty table, not an error.
        if (!r.skip()) return fail("unterminated comment");
        if (r.atEnd()) break;
        auto key = r.quoted();
        if (!key) return fail("expected a quoted key");
        if (!r.skip() || r.atEnd() || text[r.pos] != '=') return fail("expected '='");
        ++r.pos;
        if (!r.skip()) return fail("unterminated comment");
        auto value = r.quoted();
        if (!value) return fail("expected a quoted value");
        // The semicolon is required after the last entry as well.
        if (!r.skip() || r.atEnd() || text[r.pos] != ';') return fail("expected ';'");
        ++r.pos;
        // A repeated key takes the later value.
        table[*key] = std::move(*value);
    }
    return table;
}

std::optional<StringTable> readStringTable(const std::string& path, Error* error) {
    const auto text = readFile(path, error);
    if (!text) return std::nullopt;
    // The parser's view points into the local text, which lives until the call returns; the table
    // holds strings of its own.
    return parseStringTable(*text, error);
}

}  // namespace account
