// Predicates answer the same from the store (SQL) and in memory, for every construct, for arguments
// that look like SQL or hold its wildcards, and for accents and case.

#include <gtest/gtest.h>

#include "CoreData/NSSortDescriptor.h"
#include "Foundation/NSException.h"
#include "Foundation/NSLocale.h"
#include "StoreFixture.h"

namespace {

// Describes one document to seed; an empty name or status stays nil in the store, each tag is
// shared by name across documents, and each page ratio becomes a page with an image of that aspect
// ratio.
struct Seed {
    std::optional<std::string> name = std::nullopt;
    std::optional<int> status = std::nullopt;
    double score = 0;
    bool flag = false;
    std::vector<std::string> tags = {};
    std::vector<double> pageRatios = {};
};

class PredicateTest : public StoreTest {
protected:
    // Tags are made once per distinct name and reused, so "work" is one Tag object shared by Alpha
    // and RESUME notes.
    void seed(const std::vector<Seed>& seeds) {
        std::map<std::string, std::shared_ptr<NSManagedObject>> tags;
        for (const auto& s : seeds) {
            auto doc = insertDocument(context_, s.name);
            if (s.status) doc->setValueForKey(*s.status, "status");
            doc->setValueForKey(s.score, "score");
            doc->setValueForKey(s.flag, "flag");
            for (const auto& t : s.tags) {
                auto& tag = tags[t];
                if (!tag) {
                    tag = insert(context_, "Tag");
                    tag->setValueForKey(t, "name");
                }
                doc->addObjectForKey(tag, "tags");
            }
            // A document's pages are numbered 0, 1 and so on, in the order of their ratios.
            int order = 0;
            for (double ratio : s.pageRatios) {
                auto page = insert(context_, "DocumentPage");
                page->setValueForKey(order++, "order");
                auto image = insert(context_, "DocumentPageImage");
                image->setValueForKey(ratio, "aspectRatio");
                page->setObjectForKey(image, "image");
                page->setObjectForKey(doc, "document");
            }
        }
        save(context_);
        reopen();  // nothing registered: the fetch below answers from SQL alone
    }

    // The documents a predicate selects, asked of the store and asked in memory of every document.
    void expectSelects(const NSPredicate& predicate, const std::multiset<std::string>& expected) {
        // Labels any failure with the predicate's format, so the failing case can be told apart
        // inside a loop of cases.
        SCOPED_TRACE(predicate.predicateFormat());
        // A fresh context has nothing registered, so this answer comes from SQL alone.
        EXPECT_EQ(names(fetch(makeContext(), "Document", predicate)), expected);
        NSManagedObjectSet matching;
        // The in-memory answer evaluates the predicate against every document fetched into
        // context_.
        for (const auto& o : fetch(context_, "Document"))
            if (predicate.evaluateWithObject(o)) matching.push_back(o);
        EXPECT_EQ(names(matching), expected);
    }

    std::multiset<std::string> all() { return names(fetch(context_, "Document")); }
    // Drops every document whose name is in excluded; the nameless document appears as "<nil>".
    std::multiset<std::string> allBut(const std::multiset<std::string>& excluded) {
        std::multiset<std::string> out;
        for (const auto& n : all())
            if (!excluded.count(n)) out.insert(n);
        return out;
    }
};

// Eight documents: two with no status (RESUME notes and Straße), one with no name but status 4,
// accented and plain spellings side by side, and pages only on Alpha (ratios 0.5 and 1.5) and Beta
// (1.0).
std::vector<Seed> constructSeeds() {
    return {
        {"Alpha", 1, 1.0, true, {"work", "Work Stuff"}, {0.5, 1.5}},
        {"Beta", 2, 2.5, false, {"home"}, {1.0}},
        {"Résumé", 3, 3.0, false, {}, {}},
        {"RESUME notes", std::nullopt, 0, false, {"work"}, {}},
        {"Café", 1, 0, false, {}, {}},
        {"Cafe", 2, 0, false, {}, {}},
        {"Straße", std::nullopt, 0, false, {}, {}},
        {std::nullopt, 4, 0, false, {}, {}},
    };
}

}  // namespace

TEST_F(PredicateTest, EachConstructSelectsTheSameRowsFromTheStoreAndInMemory) {
    seed(constructSeeds());
    struct Case {
        std::string format;
        std::vector<NSPredicateArgument> arguments;
        std::multiset<std::string> expected;
    };
    // Taken after seeding, so TRUEPREDICATE is checked against every stored document.
    std::multiset<std::string> everything = all();
    // "status != 1" also selects the two documents with no status, and "status >= 3" selects
    // Résumé (3) and the nameless one (4). "É" with [cd] matches any name holding an e. An empty
    // CONTAINS argument selects nothing. "straSSe" with [c] matches Straße. ALL over no tags
    // holds, so only Beta fails the ALL case. In the OR/AND case AND binds tighter, so Beta
    // (status 2) is left out. #order escapes the reserved word order.
    std::vector<Case> cases = {
        {"name = %@", {"Alpha"}, {"Alpha"}},
        {"name == 'Beta'", {}, {"Beta"}},
        {"status = %d OR status = %d", {1, 2}, {"Alpha", "Beta", "Café", "Cafe"}},
        {"status != %d", {1}, allBut({"Alpha", "Café"})},
        {"status <> 1", {}, allBut({"Alpha", "Café"})},
        {"status < 2", {}, {"Alpha", "Café"}},
        {"status =< 2 AND status => 2", {}, {"Beta", "Cafe"}},
        {"status >= %i", {3}, {"Résumé", "<nil>"}},
        {"3 <= status", {}, {"Résumé", "<nil>"}},
        {"score > %f", {1.5}, {"Beta", "Résumé"}},
        {"name CONTAINS[cd] %@", {"resume"}, {"Résumé", "RESUME notes"}},
        {"name CONTAINS %@", {"resume"}, {}},
        {"name CONTAINS[c] %@", {"resume"}, {"RESUME notes"}},
        {"name CONTAINS[d] %@", {"Resume"}, {"Résumé"}},
        {"name CONTAINS[cd] %@", {"É"}, {"Résumé", "RESUME notes", "Café", "Cafe", "Beta", "Straße"}},
        {"name CONTAINS %@", {""}, {}},
        {"name BEGINSWITH[c] %@", {"caf"}, {"Café", "Cafe"}},
        {"name ENDSWITH %@", {"é"}, {"Résumé", "Café"}},
        {"name LIKE[cd] %@", {"*SUM*"}, {"Résumé", "RESUME notes"}},
        {"name LIKE %@", {"?eta"}, {"Beta"}},
        {"name LIKE[c] 'straSSe'", {}, {"Straße"}},
        {"name IN %@", {Value(Value::Array{"Alpha", "Cafe", "nobody"})}, {"Alpha", "Cafe"}},
        {"status IN {2, 3}", {}, {"Beta", "Résumé", "Cafe"}},
        {"status BETWEEN {2, 3}", {}, {"Beta", "Résumé", "Cafe"}},
        {"name = nil", {}, {"<nil>"}},
        {"name != NULL", {}, allBut({"<nil>"})},
        {"NOT (name BEGINSWITH 'A')", {}, allBut({"Alpha"})},
        {"!(status == 1)", {}, allBut({"Alpha", "Café"})},
        {"ANY tags.name = %@", {"work"}, {"Alpha", "RESUME notes"}},
        {"SOME tags.name LIKE[cd] %@", {"*WORK*"}, {"Alpha", "RESUME notes"}},
        {"tags.name CONTAINS 'home'", {}, {"Beta"}},
        {"ALL tags.name BEGINSWITH[c] 'w'", {}, allBut({"Beta"})},
        {"NONE tags.name = 'work'", {}, allBut({"Alpha", "RESUME notes"})},
        {"(status = 1 OR status = 2) AND flag == YES", {}, {"Alpha"}},
        {"flag = NO", {}, allBut({"Alpha"})},
        {"name == 'Alpha' || name == 'Beta' && status == 3", {}, {"Alpha"}},
        {"%K = %@", {"name", "Beta"}, {"Beta"}},
        {"pages.@count >= 1", {}, {"Alpha", "Beta"}},
        {"tags.@count == 2", {}, {"Alpha"}},
        {"ANY pages.image.aspectRatio > 1.2", {}, {"Alpha"}},
        {"TRUEPREDICATE", {}, everything},
        {"FALSEPREDICATE", {}, {}},
        {"#order = 0 AND name BEGINSWITH 'B'", {}, {"Beta"}},
    };
    for (const auto& c : cases) expectSelects(NSPredicate::predicateWithFormat(c.format, c.arguments), c.expected);
}

TEST_F(PredicateTest, ObjectsAndObjectIDsAsArguments) {
    seed(constructSeeds());
    // Fetched from context_ after the reopen, so these are the store's saved documents and tags.
    auto alpha = fetchOne(context_, "Document", NSPredicate::predicateWithFormat("name = 'Alpha'"));
    auto beta = fetchOne(context_, "Document", NSPredicate::predicateWithFormat("name = 'Beta'"));
    auto work = fetchOne(context_, "Tag", NSPredicate::predicateWithFormat("name = 'work'"));
    auto home = fetchOne(context_, "Tag", NSPredicate::predicateWithFormat("name = 'home'"));

    expectSelects(NSPredicate::predicateWithFormat("SELF == %@", {alpha}), {"Alpha"});
    expectSelects(NSPredicate::predicateWithFormat("self !=  %@", {alpha}), allBut({"Alpha"}));
    expectSelects(NSPredicate::predicateWithFormat("SELF IN %@", {std::vector{alpha, beta}}), {"Alpha", "Beta"});
    expectSelects(NSPredicate::predicateWithFormat("SELF = %@", {beta->objectID()}), {"Beta"});
    // work is tagged on Alpha and RESUME notes, home only on Beta.
    expectSelects(NSPredicate::predicateWithFormat("tags CONTAINS %@", {work}), {"Alpha", "RESUME notes"});
    expectSelects(NSPredicate::predicateWithFormat("%@ IN tags", {home}), {"Beta"});
    // A tag is no document: comparing a document with it matches nothing.
    expectSelects(NSPredicate::predicateWithFormat("SELF == %@", {work}), {});

    // Counts the pages a predicate selects from the store and, as a check, in memory over every
    // page of context_; the two counts must agree.
    auto pagesOf = [&](const NSPredicate& p) {
        auto fromStore = fetch(makeContext(), "DocumentPage", p);
        size_t inMemory = 0;
        for (const auto& page : fetch(context_, "DocumentPage")) inMemory += p.evaluateWithObject(page);
        EXPECT_EQ(fromStore.size(), inMemory) << p.predicateFormat();
        return fromStore.size();
    };
    // Alpha has two pages (ratios 0.5 and 1.5), Beta one (1.0), and every page has a document, so
    // "document = nil" selects none.
    EXPECT_EQ(pagesOf(NSPredicate::predicateWithFormat("document == %@", {alpha})), 2u);
    EXPECT_EQ(pagesOf(NSPredicate::predicateWithFormat("document.name = 'Beta'")), 1u);
    EXPECT_EQ(pagesOf(NSPredicate::predicateWithFormat("document = nil")), 0u);
    // Only Alpha is flagged, and of its pages only the 0.5 one has a ratio below 1.
    EXPECT_EQ(pagesOf(NSPredicate::predicateWithFormat("image.aspectRatio < 1 AND document.flag = YES")), 1u);

    // Sorting by key paths through to-one relationships, from the store and in memory.
    std::vector<NSSortDescriptor> order{NSSortDescriptor("document.name", false), NSSortDescriptor("image.aspectRatio", true)};
    auto storeContext = makeContext();
    auto fromStore = fetch(storeContext, "DocumentPage", std::nullopt, order);
    auto context = makeContext();
    // An unsaved page in this context makes the fetch sort in memory; the predicate then leaves it
    // out, so both lists hold the same saved pages.
    context->insertNewObjectForEntityForName("DocumentPage")->setValueForKey(99, "order");
    auto inMemory = fetch(context, "DocumentPage", NSPredicate::predicateWithFormat("order != 99"), order);
    std::vector<double> ratios;
    ASSERT_EQ(fromStore.size(), inMemory.size());
    for (size_t i = 0; i < fromStore.size(); ++i) {
        EXPECT_EQ(fromStore[i]->objectID(), inMemory[i]->objectID());
        ratios.push_back(fromStore[i]->objectForKey("image")->doubleForKey("aspectRatio"));
    }
    EXPECT_EQ(ratios, (std::vector<double>{1.0, 0.5, 1.5}));  // Beta's page, then Alpha's by ratio
}

TEST_F(PredicateTest, ArgumentsNeverActAsSQLOrAsSQLWildcards) {
    // The explicit length keeps the embedded NUL, so this name is 8 bytes and differs from "nul".
    const std::string nulName("nul\0byte", 8);
    std::vector<Seed> seeds;
    // Each name is a literal SQL fragment, a SQL wildcard, or a near neighbour (100x, axb,
    // backslash) that a wildcard or a dropped escape would wrongly match.
    for (std::string n : {"O'Brien", "100%", "100x", "a_b", "axb", "back\\slash", "backslash", "nul", "' OR 1=1 --",
                          "%", "_", "plain", "Robert\"); DROP TABLE Document;--"})
        seeds.push_back({n});
    seeds.push_back({nulName});
    seed(seeds);
    struct Case {
        std::string format;
        NSPredicateArgument argument;
        std::multiset<std::string> expected;
    };
    // % and _ match only themselves, so CONTAINS "%" skips 100x and CONTAINS "_" skips axb. LIKE
    // uses * and ?, so "100%" and "a_b" each match one name and "%%" matches none. The pattern
    // *\\* after C++ escapes is a backslash escaping a backslash, selecting back\slash. "L\0B"
    // with [cd] finds nulName, whose bytes run l, NUL, b.
    std::vector<Case> cases = {
        {"name = %@", "' OR 1=1 --", {"' OR 1=1 --"}},
        {"name = %@", "O'Brien", {"O'Brien"}},
        {"name = %@", "nul", {"nul"}},
        {"name = %@", nulName, {nulName}},
        {"name = %@", "Robert\"); DROP TABLE Document;--", {"Robert\"); DROP TABLE Document;--"}},
        {"name CONTAINS %@", "%", {"100%", "%"}},
        {"name CONTAINS %@", "_", {"a_b", "_"}},
        {"name CONTAINS %@", "\\", {"back\\slash"}},
        {"name CONTAINS %@", "'", {"O'Brien", "' OR 1=1 --"}},
        {"name CONTAINS %@", std::string("\0", 1), {nulName}},
        {"name CONTAINS[cd] %@", std::string("L\0B", 3), {nulName}},
        {"name BEGINSWITH %@", "100%", {"100%"}},
        {"name ENDSWITH %@", "%", {"100%", "%"}},
        {"name LIKE %@", "100%", {"100%"}},
        {"name LIKE %@", "a_b", {"a_b"}},
        {"name LIKE[c] %@", "*\\\\*", {"back\\slash"}},
        {"name LIKE %@", "*' OR 1=1 --*", {"' OR 1=1 --"}},
        {"name LIKE %@", "%%", {}},
        {"name IN %@", Value(Value::Array{"' OR 1=1 --", "%"}), {"' OR 1=1 --", "%"}},
        {"ANY tags.name = %@", "'); DROP TABLE Document; --", {}},
    };
    for (const auto& c : cases) expectSelects(NSPredicate::predicateWithFormat(c.format, {c.argument}), c.expected);
    // Quotes inside the format itself are the format's own business.
    expectSelects(NSPredicate::predicateWithFormat("name == 'O\\'Brien' OR name == \"100%\""), {"O'Brien", "100%"});
    // Still every seeded row, so no argument altered or dropped anything in the store.
    EXPECT_EQ(fetch(makeContext(), "Document").size(), seeds.size());
}

TEST_F(PredicateTest, MalformedFormatsAndMisfitArgumentsRaise) {
    struct Case {
        std::string format;
        std::vector<NSPredicateArgument> arguments;
    };
    // Each format fails while parsing, or its arguments don't fit it: too few or too many, a key
    // holding a semicolon, a string for %d, an unknown option letter, or a $ variable.
    std::vector<Case> cases = {
        {"name =", {}},
        {"name = %@", {}},
        {"name = %@", {"a", "b"}},
        {"(name = 'x'", {}},
        {"name ~ 'x'", {}},
        {"name MATCHES 'x'", {}},
        {"= 'x'", {}},
        {"name = 'unterminated", {}},
        {"%K = 1", {"bad key;"}},
        {"name == $var", {}},
        {"status = %d", {"four"}},
        {"name CONTAINS[x] 'a'", {}},
        {"AND = 1", {}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(NSPredicate::predicateWithFormat(c.format, c.arguments), NSException) << c.format;

    // Parsed, but not fitting the entity: raised when used.
    auto document = insertDocument(context_, "x");
    // These parse, but evaluating them against a document raises: an unknown key, a number against
    // a string attribute, CONTAINS on status, a key path through a string attribute, and a to-many
    // compared with a number.
    for (const char* format : {"nosuchkey = 1", "name = 5", "status CONTAINS 'a'", "name.first = 'a'", "tags < 2"})
        EXPECT_THROW(NSPredicate::predicateWithFormat(format).evaluateWithObject(document), NSException) << format;
    NSFetchRequest request("Document");
    request.setPredicate(NSPredicate::predicateWithFormat("scratch = 'x'"));  // transient: not in the store
    // The fetch raises because the predicate uses a key the store has no column for.
    EXPECT_THROW(context_->executeFetchRequestError(request), NSException);
}

TEST_F(PredicateTest, FormatIsWrittenBackReadably) {
    auto p = NSPredicate::predicateWithFormat("ANY tags.name LIKE[cd] %@ AND (status = %d OR NOT flag = YES)", {"*a\"b*", 4});
    // The written form uses == for =, puts the arguments in place, quotes the string with its
    // inner double quote escaped, and keeps the grouping parentheses.
    EXPECT_EQ(p.predicateFormat(), "ANY tags.name LIKE[cd] \"*a\\\"b*\" AND (status == 4 OR NOT flag == YES)");
}

TEST_F(PredicateTest, SortOrderIsTheSameFromTheStoreAndInMemory) {
    // A fixed locale makes the localized comparisons give the same order on every run; it is reset
    // at the end.
    NSLocale::setCurrentLocaleForTesting("en_US");
    // Mixed case, accented and plain spellings, and one nameless document; no seed sets a status,
    // and every flag is false.
    seed({{"banana"}, {"Apple"}, {"cherry"}, {std::nullopt}, {"apple"}, {"Éclair"}, {"eclair"}, {"Zebra"}});
    std::vector<std::vector<NSSortDescriptor>> orders = {
        {NSSortDescriptor("name", true)},
        {NSSortDescriptor("name", false)},
        {NSSortDescriptor("name", true, "caseInsensitiveCompare:")},
        {NSSortDescriptor("name", true, "localizedCaseInsensitiveCompare:")},
        {NSSortDescriptor("name", false, "localizedCompare:")},
        {NSSortDescriptor("flag", true), NSSortDescriptor("name", false, "localizedCaseInsensitiveCompare:")},
    };
    for (const auto& order : orders) {
        auto fromStore = fetch(makeContext(), "Document", std::nullopt, order);
        // An unsaved object of the entity makes the fetch merge and sort in memory.
        auto context = makeContext();
        // Status 99 marks the unsaved document so the predicate below can drop it from the
        // in-memory result.
        insertDocument(context, "~ unsaved")->setValueForKey(Value(int64_t(99)), "status");
        auto inMemory = fetch(context, "Document", NSPredicate::predicateWithFormat("status != 99"), order);
        ASSERT_EQ(fromStore.size(), inMemory.size());
        for (size_t i = 0; i < fromStore.size(); ++i)
            EXPECT_EQ(fromStore[i]->objectID(), inMemory[i]->objectID()) << order.front().key() << " at " << i;
    }
    auto ordered = fetch(makeContext(), "Document", std::nullopt, {NSSortDescriptor("name", true, "localizedCaseInsensitiveCompare:")});
    EXPECT_TRUE(ordered.front()->valueForKey("name").isNull());  // nil first
    EXPECT_EQ(ordered.back()->valueForKey("name"), Value("Zebra"));
    NSLocale::setCurrentLocaleForTesting(std::nullopt);
}
