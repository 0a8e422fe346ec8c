/*
 * Parses predicate format strings into a PredicateNode tree, prints a tree back as format text,
 * and builds compound predicates from existing ones. tokenize scans the whole string first, ending
 * the token list with an End token. Parser then descends by precedence (OR, then AND, then NOT,
 * then single comparisons) and takes one NSPredicateArgument for each format specifier. Every
 * parse failure raises NSInvalidArgumentException quoting the whole format string. Evaluation
 * first resolves the tree against the object's entity through coredata::resolvePredicate and then
 * evaluates the resolved form.
 */
#include "CoreData/NSPredicate.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "CoreData/NSManagedObject.h"
#include "CoreData/PredicateNode.h"
#include "CoreData/PredicateSQL.h"
#include "Foundation/NSException.h"

using coredata::PredicateModifier;
using coredata::PredicateNode;
using coredata::PredicateOperand;
using coredata::PredicateOperator;

namespace {

[[noreturn]] void parseError(std::string_view format, const std::string& reason) {
    NSException::raise(std::string(NSInvalidArgumentException),
                       "Unable to parse the format string \"" + std::string(format) + "\": " + reason);
}

// Keyword checks compare against this, so "and", "And" and "AND" all match AND.
std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

struct Token {
    enum class Kind { End, Identifier, String, Number, Format, Punct } kind = Kind::End;
    std::string text;     // identifier, string contents, punctuation, format conversion
    Value number;
    bool escaped = false; // identifier written with a leading '#': never a keyword
};

// '$' is admitted here so that parseOperand can reject variables with its own message.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '$'; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '$'; }

std::vector<Token> tokenize(std::string_view format) {
    std::vector<Token> tokens;
    size_t i = 0;
    // Decides whether '+', '-' or '.' before a digit starts a number. Right after an operand it is
    // punctuation instead, so "a.5" keeps '.' as a key-path dot rather than reading ".5".
    auto previousIsOperand = [&] {
        if (tokens.empty()) return false;
        const Token& t = tokens.back();
        return t.kind == Token::Kind::Identifier || t.kind == Token::Kind::String || t.kind == Token::Kind::Number ||
               t.kind == Token::Kind::Format || (t.kind == Token::Kind::Punct && (t.text == ")" || t.text == "}"));
    };
    while (i < format.size()) {
        char c = format[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token token;
        // Either quote character opens a string, and only the same character closes it.
        if (c == '\'' || c == '"') {
            char quote = c;
            ++i;
            std::string text;
            bool closed = false;
            while (i < format.size()) {
                char d = format[i++];
                if (d == quote) {
                    closed = true;
                    break;
                }
                // The escapes \n, \t, \r and \0 map to control characters; any other escaped
                // character is kept literally, so \' gives '. A backslash at the very end falls
                // through, and the string is then reported as unterminated.
                if (d == '\\' && i < format.size()) {
                    char e = format[i++];
                    switch (e) {
                        case 'n': text.push_back('\n'); break;
                        case 't': text.push_back('\t'); break;
                        case 'r': text.push_back('\r'); break;
                        case '0': text.push_back('\0'); break;
                        default: text.push_back(e); break;
                    }
                    continue;
                }
                text.push_back(d);
            }
            if (!closed) parseError(format, "unterminated string");
            token.kind = Token::Kind::String;
            token.text = std::move(text);
        } else if (c == '%') {
            // Length modifiers are skipped and only the conversion letter is kept, so "%lld"
            // becomes a Format token "d".
            size_t start = i++;
            while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos) ++i;
            if (i >= format.size()) parseError(format, "incomplete format specifier");
            char conversion = format[i++];
            // Conversions outside this set, such as %s or %c, raise.
            if (std::string_view("@KdDiuUxXoOfFeEgG").find(conversion) == std::string_view::npos)
                parseError(format, "unsupported format specifier " + std::string(format.substr(start, i - start)));
            token.kind = Token::Kind::Format;
            token.text = std::string(1, conversion);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+' || c == '.') && i + 1 < format.size() &&
                    std::isdigit(static_cast<unsigned char>(format[i + 1])) && !previousIsOperand())) {
            size_t start = i;
            if (c == '-' || c == '+') ++i;
            // Any '.' or a valid exponent makes the number real; otherwise it is read as an
            // integer.
            bool real = false;
            while (i < format.size() && (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '.')) {
                if (format[i] == '.') real = true;
                ++i;
            }
            if (i < format.size() && (format[i] == 'e' || format[i] == 'E')) {
                // An 'e' counts as an exponent only if digits follow it. In "2east" the scan
                // rewinds, giving the number 2 and then the identifier "east".
                size_t save = i++;
                if (i < format.size() && (format[i] == '-' || format[i] == '+')) ++i;
                if (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
                    real = true;
                    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
                } else {
                    i = save;
                }
            }
            std::string text(format.substr(start, i - start));
            token.kind = Token::Kind::Number;
            char* end = nullptr;
            if (real) {
                token.number = Value(std::strtod(text.c_str(), &end));
            } else {
                errno = 0;
                long long n = std::strtoll(text.c_str(), &end, 10);
                // An integer too large for long long is kept as a double instead of failing.
                if (errno == ERANGE) token.number = Value(std::strtod(text.c_str(), &end));
                else token.number = Value(static_cast<int64_t>(n));
            }
            // The conversion must use all the scanned text. "1.2.3" is scanned as one run, strtod
            // stops at the second '.', and the number is rejected.
            if (!end || *end != '\0') parseError(format, "malformed number " + text);
        } else if (isIdentifierStart(c) || c == '#') {
            // The '#' escape makes a keyword usable as a key, so "#IN" is a key named IN.
            if (c == '#') {
                token.escaped = true;
                ++i;
                if (i >= format.size() || !isIdentifierStart(format[i])) parseError(format, "'#' must precede a key");
            }
            size_t start = i;
            while (i < format.size() && isIdentifierChar(format[i])) ++i;
            token.kind = Token::Kind::Identifier;
            token.text = std::string(format.substr(start, i - start));
        } else {
            // Two-character operators are tried before single characters, so "<=" is never split
            // into "<" and "=". The forms "=<" and "=>" are accepted as well.
            static const char* const multi[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>", "&&", "||"};
            token.kind = Token::Kind::Punct;
            for (const char* m : multi)
                if (format.substr(i, 2) == m) token.text = m;
            if (token.text.empty()) {
                // Any other character, such as a '-' that does not start a number, raises.
                if (std::string_view("()[]{},.=<>!").find(c) == std::string_view::npos)
                    parseError(format, std::string("unexpected character '") + c + "'");
                token.text = std::string(1, c);
            }
            i += token.text.size();
        }
        tokens.push_back(std::move(token));
    }
    // This End sentinel means peek always has a valid token to read.
    tokens.push_back(Token{});
    return tokens;
}

class Parser {
public:
    Parser(std::string_view format, std::vector<NSPredicateArgument> arguments)
        : format_(format), tokens_(tokenize(format)), arguments_(std::move(arguments)) {}

    // The whole input must be used up, and so must every argument. "a == %@" given two arguments
    // fails with "2 arguments for 1 specifiers".
    std::shared_ptr<const PredicateNode> parse() {
        auto node = parseOr();
        if (peek().kind != Token::Kind::End) fail("unexpected '" + peek().text + "'");
        if (nextArgument_ != arguments_.size())
            fail(std::to_string(arguments_.size()) + " arguments for " + std::to_string(nextArgument_) + " specifiers");
        return node;
    }

private:
    [[noreturn]] void fail(const std::string& reason) const { parseError(format_, reason); }

    const Token& peek() const { return tokens_[position_]; }
    // Never moves past the final End token, so repeated calls at the end keep returning End.
    Token next() { return tokens_[position_ < tokens_.size() - 1 ? position_++ : position_]; }
    bool isPunct(std::string_view text) const { return peek().kind == Token::Kind::Punct && peek().text == text; }
    bool isKeyword(std::string_view keyword) const {
        return peek().kind == Token::Kind::Identifier && !peek().escaped && upperCase(peek().text) == keyword;
    }
    bool acceptPunct(std::string_view text) {
        if (!isPunct(text)) return false;
        ++position_;
        return true;
    }
    bool acceptKeyword(std::string_view keyword) {
        if (!isKeyword(keyword)) return false;
        ++position_;
        return true;
    }

    const NSPredicateArgument& argument() {
        if (nextArgument_ >= arguments_.size()) fail("too few arguments");
        return arguments_[nextArgument_++];
    }

    // Passing a null second child gives a one-child node, as NOT uses.
    static std::shared_ptr<PredicateNode> compound(PredicateNode::Kind kind, std::shared_ptr<const PredicateNode> a,
                                                   std::shared_ptr<const PredicateNode> b) {
        auto node = std::make_shared<PredicateNode>();
        node->kind = kind;
        node->children = {std::move(a)};
        if (b) node->children.push_back(std::move(b));
        return node;
    }

    std::shared_ptr<const PredicateNode> parseOr() {
        auto node = parseAnd();
        while (acceptKeyword("OR") || acceptPunct("||")) node = compound(PredicateNode::Kind::Or, node, parseAnd());
        return node;
    }

    std::shared_ptr<const PredicateNode> parseAnd() {
        auto node = parseNot();
        while (acceptKeyword("AND") || acceptPunct("&&")) node = compound(PredicateNode::Kind::And, node, parseNot());
        return node;
    }

    std::shared_ptr<const PredicateNode> parseNot() {
        // NOT recurses on itself, so "NOT NOT a" nests two Not nodes, and NOT binds tighter than
        // AND.
        if (acceptKeyword("NOT") || acceptPunct("!")) return compound(PredicateNode::Kind::Not, parseNot(), nullptr);
        return parsePrimary();
    }

    std::shared_ptr<const PredicateNode> parsePrimary() {
        if (acceptPunct("(")) {
            auto node = parseOr();
            if (!acceptPunct(")")) fail("missing ')'");
            return node;
        }
        auto node = std::make_shared<PredicateNode>();
        if (acceptKeyword("TRUEPREDICATE")) {
            node->kind = PredicateNode::Kind::True;
            return node;
        }
        if (acceptKeyword("FALSEPREDICATE")) {
            node->kind = PredicateNode::Kind::False;
            return node;
        }
        node->kind = PredicateNode::Kind::Comparison;
        // SOME is taken as a synonym of ANY. A comparison without a modifier keeps the node's
        // default modifier.
        if (acceptKeyword("ANY") || acceptKeyword("SOME")) node->modifier = PredicateModifier::Any;
        else if (acceptKeyword("ALL")) node->modifier = PredicateModifier::All;
        else if (acceptKeyword("NONE")) node->modifier = PredicateModifier::None;
        node->lhs = parseOperand();
        node->op = parseOperator(node->options);
        node->rhs = parseOperand();
        return node;
    }

    PredicateOperator parseOperator(unsigned& options) {
        PredicateOperator op;
        Token token = next();
        std::string word = token.kind == Token::Kind::Identifier && !token.escaped ? upperCase(token.text) : std::string();
        if (token.kind == Token::Kind::Punct && (token.text == "=" || token.text == "==")) op = PredicateOperator::Equal;
        else if (token.kind == Token::Kind::Punct && (token.text == "!=" || token.text == "<>")) op = PredicateOperator::NotEqual;
        else if (token.kind == Token::Kind::Punct && token.text == "<") op = PredicateOperator::Less;
        else if (token.kind == Token::Kind::Punct && (token.text == "<=" || token.text == "=<")) op = PredicateOperator::LessOrEqual;
        else if (token.kind == Token::Kind::Punct && token.text == ">") op = PredicateOperator::Greater;
        else if (token.kind == Token::Kind::Punct && (token.text == ">=" || token.text == "=>")) op = PredicateOperator::GreaterOrEqual;
        else if (word == "CONTAINS") op = PredicateOperator::Contains;
        else if (word == "LIKE") op = PredicateOperator::Like;
        else if (word == "BEGINSWITH") op = PredicateOperator::BeginsWith;
        else if (word == "ENDSWITH") op = PredicateOperator::EndsWith;
        else if (word == "IN") op = PredicateOperator::In;
        else if (word == "BETWEEN") op = PredicateOperator::Between;
        else if (word == "MATCHES") fail("MATCHES is not supported");
        else fail("expected an operator, found '" + token.text + "'");
        // Options follow the operator as one identifier inside brackets. "[cd]" tokenizes as
        // identifier "cd" and sets bits 1 and 2, giving 3; 'n' is accepted and sets nothing.
        if (acceptPunct("[")) {
            Token flags = next();
            if (flags.kind != Token::Kind::Identifier) fail("expected options after '['");
            for (char f : flags.text) {
                if (f == 'c' || f == 'C') options |= 1u;
                else if (f == 'd' || f == 'D') options |= 2u;
                else if (f != 'n' && f != 'N') fail(std::string("unknown option '") + f + "'");
            }
            if (!acceptPunct("]")) fail("missing ']'");
        }
        return op;
    }

    PredicateOperand keyPathOperand(std::vector<std::string> components) {
        PredicateOperand operand;
        // A leading SELF is dropped: "SELF.name" becomes the key path {name}, and bare SELF
        // becomes a Self operand.
        if (!components.empty() && upperCase(components.front()) == "SELF") components.erase(components.begin());
        operand.kind = components.empty() ? PredicateOperand::Kind::Self : PredicateOperand::Kind::KeyPath;
        operand.keyPath = std::move(components);
        return operand;
    }

    PredicateOperand constantOperand(NSPredicateArgument argument) {
        PredicateOperand operand;
        operand.kind = PredicateOperand::Kind::Constant;
        operand.constant = std::move(argument);
        return operand;
    }

    PredicateOperand parseOperand() {
        Token token = next();
        // fail never returns, so the Punct and End cases cannot fall through into the Identifier
        // case.
        switch (token.kind) {
            case Token::Kind::String:
                return constantOperand(Value(token.text));
            case Token::Kind::Number:
                return constantOperand(token.number);
            case Token::Kind::Format:
                return formatOperand(token.text[0]);
            case Token::Kind::Punct:
                if (token.text == "{") return listOperand();
                fail("unexpected '" + token.text + "'");
            case Token::Kind::End:
                fail("unexpected end");
            case Token::Kind::Identifier:
                break;
        }
        // Unescaped YES/TRUE, NO/FALSE and NIL/NULL become constants in any letter case. Reserved
        // words used as operands raise, with a hint to escape them with '#'.
        if (!token.escaped) {
            std::string word = upperCase(token.text);
            if (word == "YES" || word == "TRUE") return constantOperand(Value(true));
            if (word == "NO" || word == "FALSE") return constantOperand(Value(false));
            if (word == "NIL" || word == "NULL") return constantOperand(Value());
            static const char* const reserved[] = {"AND", "OR", "NOT", "ANY", "SOME", "ALL", "NONE", "IN", "LIKE",
                                                   "CONTAINS", "BEGINSWITH", "ENDSWITH", "BETWEEN", "MATCHES",
                                                   "TRUEPREDICATE", "FALSEPREDICATE"};
            for (const char* r : reserved)
                if (word == r) fail("'" + token.text + "' is a reserved word (write #" + token.text + " for a key)");
        }
        if (token.text[0] == '$') fail("variables are not supported");
        std::vector<std::string> components{token.text};
        // Dotted keys are collected, so "document.name" becomes {"document", "name"}.
        while (acceptPunct(".")) {
            Token part = next();
            if (part.kind != Token::Kind::Identifier) fail("expected a key after '.'");
            components.push_back(part.text);
        }
        return keyPathOperand(std::move(components));
    }

    // Braces build a constant list. "{}" gives an empty list, and an item may itself be a braced
    // list, because listOperand returns a Constant.
    PredicateOperand listOperand() {
        std::vector<NSPredicateArgument> items;
        if (!acceptPunct("}")) {
            do {
                PredicateOperand item = parseOperand();
                if (item.kind != PredicateOperand::Kind::Constant) fail("a list holds constants only");
                items.push_back(item.constant);
            } while (acceptPunct(","));
            if (!acceptPunct("}")) fail("missing '}'");
        }
        return constantOperand(NSPredicateArgument::list(std::move(items)));
    }

    // Takes the next argument in order: %@ passes it through unchanged, %K turns a string into a
    // key path, and the numeric conversions coerce it to a number.
    PredicateOperand formatOperand(char conversion) {
        const NSPredicateArgument& arg = argument();
        if (conversion == '@') return constantOperand(arg);
        bool isValue = arg.kind() == NSPredicateArgument::Kind::Value;
        if (conversion == 'K') {
            if (!isValue || !arg.value().isString()) fail("%K needs a key path string");
            std::vector<std::string> components;
            std::string_view path = arg.value().asString();
            // Splits the string on dots and checks each part with the tokenizer's identifier
            // rules. "a.b" gives {a, b}, while "a..b" or "1a" raises.
            size_t start = 0;
            while (true) {
                size_t dot = path.find('.', start);
                std::string part(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
                bool valid = !part.empty() && isIdentifierStart(part[0]);
                for (char c : part) valid = valid && isIdentifierChar(c);
                if (!valid) fail("'" + std::string(path) + "' is not a key path");
                components.push_back(std::move(part));
                if (dot == std::string_view::npos) break;
                start = dot + 1;
            }
            return keyPathOperand(std::move(components));
        }
        // Numeric conversions accept numbers or bools. f/F/e/E/g/G produce a doubleValue and the
        // rest an integerValue.
        if (!isValue || !(arg.value().isNumber() || arg.value().isBool()))
            fail(std::string("%") + conversion + " needs a number");
        if (std::string_view("fFeEgG").find(conversion) != std::string_view::npos)
            return constantOperand(Value(arg.value().doubleValue()));
        return constantOperand(Value(arg.value().integerValue()));
    }

    std::string_view format_;
    std::vector<Token> tokens_;
    size_t position_ = 0;
    std::vector<NSPredicateArgument> arguments_;
    size_t nextArgument_ = 0;
};

// Escapes '"' and '\' and writes NUL as \0, which tokenize reads back as NUL, so printed strings
// parse again.
std::string quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\0') {
            out += "\\0";
            continue;
        }
        out.push_back(c);
    }
    return out + "\"";
}

std::string operatorText(PredicateOperator op) {
    switch (op) {
        case PredicateOperator::Equal: return "==";
        case PredicateOperator::NotEqual: return "!=";
        case PredicateOperator::Less: return "<";
        case PredicateOperator::LessOrEqual: return "<=";
        case PredicateOperator::Greater: return ">";
        case PredicateOperator::GreaterOrEqual: return ">=";
        case PredicateOperator::Contains: return "CONTAINS";
        case PredicateOperator::Like: return "LIKE";
        case PredicateOperator::BeginsWith: return "BEGINSWITH";
        case PredicateOperator::EndsWith: return "ENDSWITH";
        case PredicateOperator::In: return "IN";
        case PredicateOperator::Between: return "BETWEEN";
    }
    return "?";
}

std::string operandText(const PredicateOperand& operand) {
    switch (operand.kind) {
        case PredicateOperand::Kind::Self:
            return "SELF";
        case PredicateOperand::Kind::KeyPath: {
            std::string path;
            for (const auto& c : operand.keyPath) path += (path.empty() ? "" : ".") + c;
            return path;
        }
        case PredicateOperand::Kind::Constant:
            return operand.constant.description();
    }
    return {};
}

// `nested` adds parentheses only around And/Or below the top level. So And(Or(a, b), c) prints as
// "(a OR b) AND c".
std::string nodeText(const PredicateNode& node, bool nested) {
    switch (node.kind) {
        case PredicateNode::Kind::True:
            return "TRUEPREDICATE";
        case PredicateNode::Kind::False:
            return "FALSEPREDICATE";
        case PredicateNode::Kind::Not:
            // The child is always printed as nested, so NOT over an Or appears as "NOT (a OR b)".
            return "NOT " + nodeText(*node.children[0], true);
        case PredicateNode::Kind::And:
        case PredicateNode::Kind::Or: {
            std::string joined;
            for (const auto& child : node.children) {
                if (!joined.empty()) joined += node.kind == PredicateNode::Kind::And ? " AND " : " OR ";
                joined += nodeText(*child, true);
            }
            return nested ? "(" + joined + ")" : joined;
        }
        case PredicateNode::Kind::Comparison: {
            std::string text;
            if (node.modifier == PredicateModifier::Any) text = "ANY ";
            if (node.modifier == PredicateModifier::All) text = "ALL ";
            if (node.modifier == PredicateModifier::None) text = "NONE ";
            text += operandText(node.lhs) + " " + operatorText(node.op);
            // Only the c and d bits are printed, in that order. An 'n' given at parse time was
            // never stored.
            if (node.options) text += std::string("[") + (node.options & 1u ? "c" : "") + (node.options & 2u ? "d" : "") + "]";
            return text + " " + operandText(node.rhs);
        }
    }
    return {};
}

}  // namespace

// Each object ID becomes its own list item.
NSPredicateArgument::NSPredicateArgument(const std::vector<NSManagedObjectID>& objectIDs) : kind_(Kind::List) {
    for (const auto& id : objectIDs) list_.emplace_back(id);
}

NSPredicateArgument NSPredicateArgument::list(std::vector<NSPredicateArgument> items) {
    NSPredicateArgument argument;
    argument.kind_ = Kind::List;
    argument.list_ = std::move(items);
    return argument;
}

// Produces text in the predicate's own syntax. Strings are quoted through quote, bools print as
// YES/NO, null prints as nil, and arrays and lists print in braces separated by commas.
std::string NSPredicateArgument::description() const {
    switch (kind_) {
        case Kind::Value:
            if (value_.isNull()) return "nil";
            if (value_.isString()) return quote(value_.asString());
            if (value_.isBool()) return value_.asBool() ? "YES" : "NO";
            if (value_.isArray()) {
                std::string out = "{";
                // `out.size() > 1` is false only before the first item, when out is still "{", so
                // no leading comma is written.
                for (const auto& item : value_.asArray()) out += (out.size() > 1 ? ", " : "") + NSPredicateArgument(item).description();
                return out + "}";
            }
            return value_.description();
        case Kind::Object:
            return object_ ? object_->description() : "nil";
        case Kind::ObjectID:
            return objectID_.URIRepresentation();
        case Kind::List: {
            std::string out = "{";
            for (const auto& item : list_) out += (out.size() > 1 ? ", " : "") + item.description();
            return out + "}";
        }
    }
    return {};
}

NSPredicate NSPredicate::predicateWithFormat(std::string_view format, std::vector<NSPredicateArgument> arguments) {
    return NSPredicate(Parser(format, std::move(arguments)).parse());
}

NSPredicate NSPredicate::predicateWithValue(bool value) {
    auto node = std::make_shared<PredicateNode>();
    node->kind = value ? PredicateNode::Kind::True : PredicateNode::Kind::False;
    return NSPredicate(node);
}

// A null object is never matched. The tree is resolved against the object's entity on every call
// before it is evaluated.
bool NSPredicate::evaluateWithObject(const std::shared_ptr<NSManagedObject>& object) const {
    if (!object) return false;
    return coredata::evaluateResolved(coredata::resolvePredicate(*root_, object->entity()), *object);
}

// The top level prints without parentheses even when it is an And or Or.
std::string NSPredicate::predicateFormat() const { return nodeText(*root_, false); }

namespace {

// Each subpredicate's root becomes a child of one flat node. With no subpredicates, AND becomes
// TRUEPREDICATE and OR becomes FALSEPREDICATE.
NSPredicate combine(PredicateNode::Kind kind, const std::vector<NSPredicate>& subpredicates) {
    auto node = std::make_shared<PredicateNode>();
    node->kind = kind;
    for (const auto& p : subpredicates) node->children.push_back(p.root());
    if (node->children.empty()) node->kind = kind == PredicateNode::Kind::And ? PredicateNode::Kind::True : PredicateNode::Kind::False;
    return NSPredicate(node);
}

}  // namespace

NSPredicate NSCompoundPredicate::andPredicateWithSubpredicates(const std::vector<NSPredicate>& subpredicates) {
    return combine(PredicateNode::Kind::And, subpredicates);
}

NSPredicate NSCompoundPredicate::orPredicateWithSubpredicates(const std::vector<NSPredicate>& subpredicates) {
    return combine(PredicateNode::Kind::Or, subpredicates);
}

// Builds a one-child Not over the given predicate's root.
NSPredicate NSCompoundPredicate::notPredicateWithSubpredicate(const NSPredicate& predicate) {
    auto node = std::make_shared<PredicateNode>();
    node->kind = PredicateNode::Kind::Not;
    node->children.push_back(predicate.root());
    return NSPredicate(node);
}
