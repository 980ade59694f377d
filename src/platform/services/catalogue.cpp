/*
 * Turns the bytes of a compiled message catalogue into a lookup table of translated strings, and
 * picks the plural form that fits a number. Catalogue::parse checks the header and tables, takes
 * the plural rule from the entry whose id is empty, and copies the other messages into a map. The
 * rule's text goes through Parser, which builds a tree of Node that eval later walks for a given
 * n. After that find and findPlural only read; findPlural gets its index from formFor, which runs
 * the rule. A failure at any step of parsing drops the whole catalogue and leaves one reason.
 */
#include "platform/services/catalogue.h"

#include <cstring>
#include <utility>

namespace tintaro {

// One step of a parsed rule. Number uses value, Not uses a, Binary uses op with a and b, and
// Choice uses a as the condition, b when it is nonzero and c when it is zero. Nodes are const once
// linked, so copies of a PluralRule can share one tree.
struct PluralRule::Node {
    enum Kind { Number, N, Not, Binary, Choice } kind = Number;
    std::uint64_t value = 0;
    std::string op;  // for Binary
    std::shared_ptr<const Node> a, b, c;
};

namespace {

using NodePtr = std::shared_ptr<const PluralRule::Node>;
using Node = PluralRule::Node;

// Deep enough for any language's rule (Arabic's nests five choices), shallow enough that a
// hostile header cannot exhaust the stack.
constexpr int kMaxDepth = 40;

// Recursive descent: choice goes through level from the loosest operators inwards, level ends in
// unary, and unary returns to choice for a parenthesis. A null node means failure with the reason
// already in error_, so callers just pass the null up. The text is viewed, not copied, and must
// outlive the parser.
class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    NodePtr parseAll(std::string* error) {
        NodePtr e = choice(0);
        skip();
        // Only blanks may follow the expression: "n 1" stops with pos_ at 2 and fails on the '1'.
        if (e && pos_ != s_.size()) fail("unexpected '" + std::string(1, s_[pos_]) + "'");
        if (!error_.empty()) {
            if (error) *error = error_;
            return nullptr;
        }
        return e;
    }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::string error_;

    // Keeps the first reason only, with the offset reached, and returns null so that a caller can
    // fail and return in one statement.
    NodePtr fail(const std::string& why) {
        if (error_.empty()) error_ = why + " at " + std::to_string(pos_);
        return nullptr;
    }
    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n'))
            ++pos_;
    }
    // Skips blanks even when the token does not match. It compares a plain prefix, so the caller
    // must rule out a longer operator first.
    bool eat(std::string_view token) {
        skip();
        if (s_.substr(pos_, token.size()) != token) return false;
        // "<" must not take the first half of "<=", nor "!" of "!=", nor "&" of "&&".
        pos_ += token.size();
        return true;
    }
    bool peekIs(std::string_view token) {
        skip();
        return s_.substr(pos_, token.size()) == token;
    }

    static NodePtr binary(std::string op, NodePtr a, NodePtr b) {
        auto n = std::make_shared<Node>();
        n->kind = Node::Binary;
        n->op = std::move(op);
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    // Right-associative as in C: the part after ':' is itself a choice, so "n==1 ? 0 : n==2 ? 1 :
    // 2" puts the second choice in c of the first. Each link of such a chain adds one to depth.
    NodePtr choice(int depth) {
        if (depth > kMaxDepth) return fail("the expression nests too deeply");
        NodePtr cond = orExpr(depth);
        if (!cond || !eat("?")) return cond;
        NodePtr yes = choice(depth + 1);
        if (!yes) return nullptr;
        if (!eat(":")) return fail("a ':' is missing");
        NodePtr no = choice(depth + 1);
        if (!no) return nullptr;
        auto n = std::make_shared<Node>();
        n->kind = Node::Choice;
        n->a = cond;
        n->b = yes;
        n->c = no;
        return n;
    }

    // Each level of C's precedence, loosest first; `ops` longest first so "<=" wins over "<".
    NodePtr level(int depth, int which) {
        // The index is the precedence level, so the order of the rows matters; one past the last
        // row means an operand, read by unary.
        static const std::vector<std::vector<std::string_view>> kLevels = {
            {"||"}, {"&&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/", "%"}};
        if (which == static_cast<int>(kLevels.size())) return unary(depth);
        NodePtr left = level(depth, which + 1);
        // Looping here groups equal operators to the left: 10-4-3 becomes (10-4)-3 = 3. A long
        // chain makes a tree as deep as the chain is long without raising depth, so it is the
        // length limit in PluralRule::parse that bounds eval's recursion there.
        while (left) {
            std::string_view found;
            for (std::string_view op : kLevels[static_cast<std::size_t>(which)])
                if (peekIs(op)) {
                    found = op;
                    break;
                }
            if (found.empty()) break;
            eat(found);
            NodePtr right = level(depth, which + 1);
            if (!right) return nullptr;
            left = binary(std::string(found), left, right);
        }
        return left;
    }
    NodePtr orExpr(int depth) { return level(depth, 0); }

    NodePtr unary(int depth) {
        if (depth > kMaxDepth) return fail("the expression nests too deeply");
        skip();
        // '!' takes the next operand only, so "!n%10" means (!n)%10.
        if (peekIs("!") && !peekIs("!=")) {
            eat("!");
            NodePtr inner = unary(depth + 1);
            if (!inner) return nullptr;
            auto n = std::make_shared<Node>();
            n->kind = Node::Not;
            n->a = inner;
            return n;
        }
        if (eat("(")) {
            NodePtr inner = choice(depth + 1);
            if (!inner) return nullptr;
            if (!eat(")")) return fail("a ')' is missing");
            return inner;
        }
        if (eat("n")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::N;
            return n;
        }
        if (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
            std::uint64_t v = 0;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
                // Tested before the next digit is added, so the largest value accepted is
                // 1000000000*10+9 = 10000000009, well inside 64 bits.
                if (v > 1'000'000'000) return fail("a number is too large");
                v = v * 10 + static_cast<std::uint64_t>(s_[pos_++] - '0');
            }
            // kind keeps its default, Number.
            auto n = std::make_shared<Node>();
            n->value = v;
            return n;
        }
        if (pos_ >= s_.size()) return fail("the expression ends early");
        return fail("unexpected '" + std::string(1, s_[pos_]) + "'");
    }
};

// Relies on each node having the children its kind needs, which Parser ensures by returning null
// instead of a partial node. For "n%10==1 && n%100!=11", n = 21 gives 1 on both sides and so 1,
// while n = 11 fails on the right and gives 0.
std::uint64_t eval(const Node& e, std::uint64_t n) {
    switch (e.kind) {
        case Node::Number:
            return e.value;
        case Node::N:
            return n;
        case Node::Not:
            return eval(*e.a, n) == 0 ? 1 : 0;
        case Node::Choice:
            return eval(*e.a, n) != 0 ? eval(*e.b, n) : eval(*e.c, n);
        case Node::Binary:
            break;
    }
    const std::uint64_t a = eval(*e.a, n);
    // && and || do not evaluate their right side when the left decides, as in C.
    if (e.op == "&&") return a != 0 && eval(*e.b, n) != 0 ? 1 : 0;
    if (e.op == "||") return a != 0 || eval(*e.b, n) != 0 ? 1 : 0;
    const std::uint64_t b = eval(*e.b, n);
    if (e.op == "==") return a == b ? 1 : 0;
    if (e.op == "!=") return a != b ? 1 : 0;
    if (e.op == "<") return a < b ? 1 : 0;
    if (e.op == "<=") return a <= b ? 1 : 0;
    if (e.op == ">") return a > b ? 1 : 0;
    if (e.op == ">=") return a >= b ? 1 : 0;
    if (e.op == "+") return a + b;
    // Unsigned, so 0 - 1 wraps to the largest 64-bit value; formFor turns such a result into form
    // 0.
    if (e.op == "-") return a - b;
    if (e.op == "*") return a * b;
    if (e.op == "/") return b == 0 ? 0 : a / b;
    return b == 0 ? 0 : a % b;
}

// Reads a 32-bit word at `at` in the catalogue's byte order; false past the end.
bool word(std::string_view bytes, std::size_t at, bool swapped, std::uint32_t& out) {
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    unsigned char b[4];
    std::memcpy(b, bytes.data() + at, 4);
    // Built byte by byte, so the machine's own byte order does not matter: 01 00 00 00 gives 1
    // unswapped and 0x01000000 swapped.
    out = swapped ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                     std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]})
                  : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                     std::uint32_t{b[1]} << 8 | std::uint32_t{b[0]});
    return true;
}

// A NUL passes as an ordinary one-byte character, which plural entries need because NULs separate
// their forms.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        // Lead bytes C0 and C1 could only begin an overlong form of a one-byte character. A
        // sequence that would run past the end is refused before its bytes are read.
        if (len == 0 || (len == 2 && c < 0xC2) || i + len > s.size()) return false;
        // The mask drops the length bits of the lead byte: for E2 82 AC, len is 3 and the mask
        // 0x0F, so cp goes 0x2, 0x82, 0x20AC.
        std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Refuses values written in more bytes than they need, values beyond Unicode's range, and
        // surrogates.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// The value of one "Name: value" line of the header, or nullopt.
std::optional<std::string_view> headerField(std::string_view header, std::string_view name) {
    for (std::size_t from = 0; from < header.size();) {
        std::size_t end = header.find('\n', from);
        if (end == std::string_view::npos) end = header.size();
        const std::string_view line = header.substr(from, end - from);
        // The name must start the line, match in case and be followed at once by ':'. The result
        // keeps any leading space and is a view into header.
        if (line.size() > name.size() && line.substr(0, name.size()) == name &&
            line[name.size()] == ':')
            return line.substr(name.size() + 1);
        from = end + 1;
    }
    return std::nullopt;
}

std::optional<PluralForms> parsePluralForms(std::string_view field, std::string* error) {
    const std::size_t np = field.find("nplurals=");
    const std::size_t pl = field.find("plural=", np == std::string_view::npos ? 0 : np + 9);
    if (np == std::string_view::npos || pl == std::string_view::npos) {
        *error = "its Plural-Forms has no nplurals= and plural=";
        return std::nullopt;
    }
    PluralForms forms;
    std::size_t i = np + 9;
    int count = 0;
    // No blank is skipped after '=', so "nplurals= 2" reads as 0 and is refused. Stopping at 100
    // keeps many digits from overflowing: "1234" stops at 123, already out of range.
    while (i < field.size() && field[i] >= '0' && field[i] <= '9' && count < 100)
        count = count * 10 + (field[i++] - '0');
    if (count < 1 || count > 6) {
        *error = "its Plural-Forms names " + std::to_string(count) + " forms (1 to 6 are known)";
        return std::nullopt;
    }
    forms.count = count;
    std::string_view expr = field.substr(pl + 7);
    // Without a ';' the rule runs to the end of the line.
    if (const std::size_t semi = expr.find(';'); semi != std::string_view::npos)
        expr = expr.substr(0, semi);
    std::string why;
    auto rule = PluralRule::parse(expr, &why);
    if (!rule) {
        *error = "its plural rule does not read: " + why;
        return std::nullopt;
    }
    forms.rule = std::move(*rule);
    return forms;
}

}  // namespace

std::optional<PluralRule> PluralRule::parse(std::string_view expression, std::string* error) {
    if (expression.size() > 1000) {
        if (error) *error = "the expression is too long";
        return std::nullopt;
    }
    NodePtr root = Parser(expression).parseAll(error);
    if (!root) return std::nullopt;
    PluralRule r;
    r.root_ = std::move(root);
    return r;
}

PluralRule PluralRule::english() {
    // Dereferenced unchecked because this constant parses; 1 gives form 0, other numbers form 1.
    return *parse("n != 1", nullptr);
}

std::uint64_t PluralRule::evaluate(std::uint64_t n) const {
    // A default-constructed rule has no tree and gives 0.
    return root_ ? eval(*root_, n) : 0;
}

int PluralForms::formFor(std::uint64_t n) const {
    const std::uint64_t f = rule.evaluate(n);
    return f < static_cast<std::uint64_t>(count) ? static_cast<int>(f) : 0;
}

std::optional<Catalogue> Catalogue::parse(std::string_view bytes, std::string* error) {
    std::string scratch;
    std::string& why = error ? *error : scratch;
    std::uint32_t magic = 0;
    // Read unswapped first: the magic number then comes out straight or reversed, which settles
    // the order for the words that follow.
    if (!word(bytes, 0, false, magic)) {
        why = "it is too short to be a catalogue";
        return std::nullopt;
    }
    bool swapped = false;
    if (magic == 0xde120495u)
        swapped = true;
    else if (magic != 0x950412deu) {
        why = "it is not a compiled catalogue (bad magic number)";
        return std::nullopt;
    }
    std::uint32_t revision = 0, count = 0, originals = 0, translations = 0;
    if (!word(bytes, 4, swapped, revision) || !word(bytes, 8, swapped, count) ||
        !word(bytes, 12, swapped, originals) || !word(bytes, 16, swapped, translations)) {
        why = "its header is cut short";
        return std::nullopt;
    }
    // The upper half is the major revision, where 0 and 1 are accepted; the lower half is ignored.
    if ((revision >> 16) > 1) {
        why = "its format revision " + std::to_string(revision >> 16) + " is unknown";
        return std::nullopt;
    }
    // Each table entry is 8 bytes; a count the file cannot hold is refused before any loop.
    if (count > bytes.size() / 16) {
        why = "it claims " + std::to_string(count) + " messages, more than its size holds";
        return std::nullopt;
    }
    auto stringAt = [&](std::uint32_t table, std::uint32_t i, std::string_view& out) -> bool {
        std::uint32_t len = 0, off = 0;
        const std::size_t at = std::size_t{table} + std::size_t{i} * 8;
        if (!word(bytes, at, swapped, len) || !word(bytes, at + 4, swapped, off)) return false;
        // Equality is refused too, since the NUL needs a byte after the text: in 100 bytes, offset
        // 90 allows length 9 but not 10.
        if (off > bytes.size() || bytes.size() - off <= len) return false;
        if (bytes[std::size_t{off} + len] != '\0') return false;
        out = bytes.substr(off, len);
        return true;
    };
    Catalogue c;
    bool sawHeader = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view id, str;
        if (!stringAt(originals, i, id) || !stringAt(translations, i, str)) {
            why = "message " + std::to_string(i) + " lies outside the file";
            return std::nullopt;
        }
        if (!validUtf8(id) || !validUtf8(str)) {
            why = "message " + std::to_string(i) + " is not UTF-8";
            return std::nullopt;
        }
        // A header without Plural-Forms leaves the default English rule in place; a field that is
        // there but does not read rejects the catalogue.
        if (id.empty()) {
            sawHeader = true;
            if (auto field = headerField(str, "Plural-Forms")) {
                auto forms = parsePluralForms(*field, &why);
                if (!forms) return std::nullopt;
                c.plurals_ = std::move(*forms);
            }
            continue;
        }
        // A msgctxt ("context\4id") is not used by the game: such entries are kept but unused.
        std::vector<std::string> forms;
        // Splits at each NUL, so "a\0b" gives two forms and an empty string gives one empty form.
        // The number of forms is not compared with the rule's count, which is why findPlural
        // checks the index.
        for (std::size_t from = 0;;) {
            const std::size_t nul = str.find('\0', from);
            forms.emplace_back(
                str.substr(from, nul == std::string_view::npos ? str.npos : nul - from));
            if (nul == std::string_view::npos) break;
            from = nul + 1;
        }
        // The id is copied whole, inner NUL included. If an id occurs twice, the first entry
        // stays.
        c.messages_.emplace(std::string(id), std::move(forms));
    }
    if (!sawHeader) {
        why = "it has no header entry";
        return std::nullopt;
    }
    return c;
}

// An empty translation counts as none. The pointer leads into the catalogue and must not outlive
// it. A message with a plural is not found by its singular alone, because its key holds both
// texts.
const std::string* Catalogue::find(std::string_view english) const {
    const auto it = messages_.find(std::string(english));
    if (it == messages_.end() || it->second.empty() || it->second[0].empty()) return nullptr;
    return &it->second[0];
}

// Rebuilds the stored key, "file\0files" for instance. If the chosen form is absent or empty the
// result is nullptr; no other form is tried.
const std::string* Catalogue::findPlural(std::string_view singular, std::string_view plural,
                                         std::uint64_t n) const {
    std::string key(singular);
    key.push_back('\0');
    key.append(plural);
    const auto it = messages_.find(key);
    if (it == messages_.end()) return nullptr;
    const auto form = static_cast<std::size_t>(plurals_.formFor(n));
    if (form >= it->second.size() || it->second[form].empty()) return nullptr;
    return &it->second[form];
}

}  // namespace tintaro
