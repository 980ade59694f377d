#pragma once

// A compiled message catalogue (GNU .mo) read by the game itself: phones have no libintl.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tintaro {

// A plural rule written as gettext writes one (`n%10==1 && n%100!=11 ? 0 : 1`): C's integer
// operators on the single variable n. Parsed once, evaluated with no recursion limit risk (the
// parser refuses deep nesting) and no undefined arithmetic (a division by zero gives 0).
class PluralRule {
  public:
    // nullopt, with the reason, for anything that is not such an expression.
    static std::optional<PluralRule> parse(std::string_view expression, std::string* error);
    // English's rule: one form for 1, another for the rest.
    static PluralRule english();
    std::uint64_t evaluate(std::uint64_t n) const;

    struct Node;

  private:
    std::shared_ptr<const Node> root_;
};

// The header's `Plural-Forms: nplurals=N; plural=EXPR;`.
struct PluralForms {
    int count = 2;
    PluralRule rule = PluralRule::english();
    // The form for n, kept below count whatever the expression gives.
    int formFor(std::uint64_t n) const;
};

class Catalogue {
  public:
    // Reads the bytes of a .mo file (either byte order; the hash table is not needed). Every
    // offset is checked against the size, every string must be NUL-terminated UTF-8, and the
    // header must name a plural rule the reader understands. nullopt, with the reason, otherwise.
    static std::optional<Catalogue> parse(std::string_view bytes, std::string* error);

    // The translation of `english`, or nullptr when the catalogue has none.
    const std::string* find(std::string_view english) const;
    // The translation of a message with a plural, in the form for n, or nullptr.
    const std::string* findPlural(std::string_view singular, std::string_view plural,
                                  std::uint64_t n) const;
    const PluralForms& plurals() const { return plurals_; }
    std::size_t size() const { return messages_.size(); }

  private:
    PluralForms plurals_;
    // Keyed by the msgid as the .mo holds it: "singular\0plural" for a message with a plural.
    std::unordered_map<std::string, std::vector<std::string>> messages_;
};

}  // namespace tintaro
