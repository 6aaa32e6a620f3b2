// The listener's memory budget, judged by what it counts (bytes held,
// requests waiting), never by how long anything took.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uMemoryBudget.h"

namespace {

constexpr size_t MB = 1u << 20;

// Waits until the budget's state satisfies Ready (the threads under test
// get there by themselves; the bound only guards a hang).
bool Until(const TMemoryBudget& budget, const std::function<bool(const TMemoryBudget::TState&)>& Ready) {
    for (int i = 0; i < 20000; ++i) {
        if (Ready(budget.State())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

TEST(MemoryBudget, ALargeRequestWaitsWhileSmallOnesPass) {
    TMemoryBudget budget(100 * MB, 10 * MB);
    TMemoryBudget::TClaim first = budget.Admit(80 * MB);
    ASSERT_TRUE(first);

    std::atomic<bool> admitted{false};
    std::thread waiting([&] {
        TMemoryBudget::TClaim second = budget.Admit(40 * MB);
        admitted = static_cast<bool>(second);
        EXPECT_EQ(second.Bytes(), 40 * MB);
    });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 1; }));

    // Small requests go on past the waiting one, in room of their own.
    std::vector<TMemoryBudget::TClaim> small;
    for (int i = 0; i < 10; ++i) {
        small.push_back(budget.Admit(TMemoryBudget::cSmallClaim));
        ASSERT_TRUE(small.back()) << i;
    }
    const auto held = budget.State();
    EXPECT_EQ(held.Used, 90 * MB);
    EXPECT_EQ(held.Holders, 11u);
    EXPECT_EQ(held.Admitting, 1u);
    EXPECT_FALSE(admitted);

    small.clear();
    EXPECT_FALSE(admitted);  // 80 + 40 is past the budget still
    first.Release();
    waiting.join();
    EXPECT_TRUE(admitted);
    EXPECT_EQ(budget.State().Used, 0u);
    EXPECT_EQ(budget.State().Holders, 0u);
}

// Small claims fill their own room only: a large one never waits for them.
TEST(MemoryBudget, ALargeRequestNeverWaitsForSmallOnes) {
    TMemoryBudget budget(100 * MB, 4 * MB);
    std::vector<TMemoryBudget::TClaim> small;
    for (int i = 0; i < 4; ++i) small.push_back(budget.Admit(TMemoryBudget::cSmallClaim));
    std::atomic<bool> fifth{false};
    std::thread waiting([&] { fifth = static_cast<bool>(budget.Admit(TMemoryBudget::cSmallClaim)); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 1; }));
    TMemoryBudget::TClaim large = budget.Admit(100 * MB);
    EXPECT_TRUE(large);
    EXPECT_FALSE(fifth);
    small.pop_back();
    waiting.join();
    EXPECT_TRUE(fifth);
}

TEST(MemoryBudget, WhatNeverFitsIsRefusedAtOnce) {
    TMemoryBudget budget(100 * MB, 10 * MB);
    EXPECT_FALSE(budget.Admit(100 * MB + 1));
    TMemoryBudget::TClaim claim = budget.Admit(10 * MB);
    ASSERT_TRUE(claim);
    EXPECT_EQ(budget.State().Admitting, 0u);
    // One that waits while the budget is made smaller than it.
    std::atomic<int> admitted{-1};
    std::thread waiting([&] { admitted = static_cast<bool>(budget.Admit(95 * MB)); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 1; }));
    budget.SetCapacity(50 * MB);
    waiting.join();
    EXPECT_EQ(admitted, 0);
    EXPECT_EQ(budget.State().Used, 10 * MB);
}

// Large claims are admitted in turn: a later one that would fit waits for
// the one before it, so none waits for ever behind others.
TEST(MemoryBudget, LargeClaimsAreAdmittedInTurn) {
    TMemoryBudget budget(100 * MB, 0);
    TMemoryBudget::TClaim held = budget.Admit(90 * MB);
    std::atomic<bool> big{false}, later{false};
    std::thread first([&] {
        TMemoryBudget::TClaim c = budget.Admit(50 * MB);
        big = static_cast<bool>(c);
        // Held until the later one has seen it admitted.
        EXPECT_TRUE(Until(budget, [&](const auto&) { return later.load(); }));
    });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 1; }));
    std::thread second([&] { later = static_cast<bool>(budget.Admit(5 * MB)); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 2; }));
    EXPECT_FALSE(later);  // 90 + 5 fits, but its turn comes after 50
    held.Shrink(40 * MB);
    first.join();
    second.join();
    EXPECT_TRUE(big);
    EXPECT_TRUE(later);
}

// In the small room too: one that fits waits behind a first that does not,
// and goes as soon as the first has been admitted, with nothing given back
// in between.
TEST(MemoryBudget, OneThatFitsGoesAsSoonAsTheFirstInTurnHas) {
    TMemoryBudget budget(100 * MB, 4 * MB);
    std::vector<TMemoryBudget::TClaim> held;
    for (int i = 0; i < 3; ++i) held.push_back(budget.Admit(MB));
    held.push_back(budget.Admit(MB / 2));
    std::atomic<int> first{-1}, second{-1};
    std::thread a([&] {
        TMemoryBudget::TClaim c = budget.Admit(MB);
        first = static_cast<bool>(c);
        // Held until the second is in: no release lets it in.
        EXPECT_TRUE(Until(budget, [&](const auto&) { return second != -1; }));
    });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 1; }));
    std::thread b([&] {
        TMemoryBudget::TClaim c = budget.Admit(MB / 4);
        second = static_cast<bool>(c);
    });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 2; }));
    EXPECT_EQ(second, -1);  // a quarter fits the half free, but its turn comes after the first
    held.erase(held.begin());  // 1.5 MB free: room for both
    a.join();
    b.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// Claims that each fit the budget alone but not all together are all
// served in the end, never refused, and never more than the budget at once.
TEST(MemoryBudget, EveryClaimThatFitsAloneIsServed) {
    TMemoryBudget budget(100 * MB, 4 * MB);
    std::mutex lock;
    size_t inUse = 0, most = 0;
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            const size_t bytes = (i % 4 == 0 ? 70 : 20 + i) * MB;
            for (int round = 0; round < 5; ++round) {
                TMemoryBudget::TClaim c = budget.Admit(bytes);
                if (!c) return;
                {
                    std::lock_guard l(lock);
                    inUse += bytes;
                    most = std::max(most, inUse);
                }
                std::this_thread::yield();
                std::lock_guard l(lock);
                inUse -= bytes;
                ++served;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(served, 16 * 5);
    EXPECT_LE(most, 100 * MB);
    EXPECT_EQ(budget.State().Used, 0u);
}

TEST(MemoryBudget, AClaimShrinksAndGivesItsRoomToTheNext) {
    TMemoryBudget budget(100 * MB, 0);
    TMemoryBudget::TClaim a = budget.Admit(80 * MB);
    std::atomic<bool> admitted{false};
    std::thread waiting([&] { admitted = static_cast<bool>(budget.Admit(40 * MB)); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 1; }));
    a.Shrink(90 * MB);  // a claim never grows
    EXPECT_EQ(a.Bytes(), 80 * MB);
    a.Shrink(60 * MB);
    waiting.join();
    EXPECT_TRUE(admitted);
    EXPECT_EQ(budget.State().Used, 60 * MB);
}

TEST(MemoryBudget, AStopRefusesWaitingAdmissionsOnly) {
    TMemoryBudget budget(100 * MB, 0);
    TMemoryBudget::TClaim held = budget.Admit(90 * MB);
    std::atomic<int> admitted{-1}, processing{-1};
    std::thread waiting([&] { admitted = static_cast<bool>(budget.Admit(20 * MB)); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 1; }));
    std::thread notStoppable([&] { processing = static_cast<bool>(budget.Admit(20 * MB, false)); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 2; }));
    budget.Stop();
    waiting.join();
    EXPECT_EQ(admitted, 0);
    EXPECT_FALSE(budget.Admit(TMemoryBudget::cSmallClaim));
    EXPECT_EQ(processing, -1);  // still waits for room
    held.Release();             // a claim held goes on to its end
    notStoppable.join();
    EXPECT_EQ(processing, 1);
}

// The estimate tells markup from text as XML does, and counts what each
// kind costs: it is made in pieces as the text is re-coded.
TEST(MemoryBudget, EstimatesCountWhatTheTreesAndCopiesOfTheTextCost) {
    const size_t n = 1000000;
    const auto repeat = [&](const std::string& unit) {
        std::string s;
        while (s.size() + unit.size() <= n) s += unit;
        return "<r>" + s + "</r>";
    };
    const size_t text = EstimateRequestCost(repeat("a"));
    std::string declarations = "<r";
    while (declarations.size() < n) declarations += " xmlns:n=\"urn:n\"";
    declarations += "/>";
    const struct {
        const char* Shape;
        std::string Text;
        double Least, Most;  // of the estimate of as much plain text
    } cases[] = {
        {"empty elements", repeat("<a/>"), 4, 1e9},
        {"elements and text between", repeat("<a/>x"), 5, 1e9},
        {"attributes", repeat("<a b=\"1\" c=\"2\"/>"), 2, 1e9},
        {"namespace declarations", declarations, 3, 1e9},
        {"quotes and '>' in text", repeat("\">"), 2, 1e9},
        {"'=' in text is text", repeat("=3D"), 0.99, 1.01},
        {"'=' and quotes in comments", repeat("<!-- a=\"b\" -->"), 1, 2.5},
        {"'<' and '=' in a section", "<r><![CDATA[" + std::string(n, '<') + "]]></r>", 0.99, 1.01},
        {"quotes within a value", "<r a='" + std::string(n, '"') + "'/>", 2, 1e9},
    };
    for (const auto& c : cases) {
        const double ratio = static_cast<double>(EstimateRequestCost(c.Text)) / static_cast<double>(text);
        EXPECT_GE(ratio, c.Least) << c.Shape;
        EXPECT_LE(ratio, c.Most) << c.Shape;
        // In pieces of any size the count is the same.
        for (const size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
            TTextCost cost;
            for (size_t at = 0; at < c.Text.size(); at += piece) cost.Add(std::string_view(c.Text).substr(at, piece));
            EXPECT_EQ(cost.Cost(), EstimateRequestCost(c.Text)) << c.Shape << " in pieces of " << piece;
            EXPECT_EQ(cost.Bytes(), c.Text.size());
        }
    }
}

// The estimate reads markup as the parser reads it: what the parser builds
// of any of these shapes stays within what the estimate counted, whatever
// a declaration or spacing around it holds. A text that the parser reads
// otherwise would fail its load under the estimate's allowance.
TEST(MemoryBudget, TheEstimateCountsWhatTheParserBuilds) {
    const auto repeat = [](const std::string& unit, size_t times) {
        std::string s;
        for (size_t i = 0; i < times; ++i) s += unit;
        return s;
    };
    const auto envelope = [](const std::string& body) {
        return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>" + body +
               "</soapenv:Body></soapenv:Envelope>";
    };
    const std::string elements = envelope("<r>" + repeat("<a/>x", 2000) + "</r>");
    std::string spaced = "<r";
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        const char* const spaces[] = {" =", "= ", "\t=\r\n", " = "};
        spaced += " xmlns:n" + n + spaces[i % 4] + "\"urn:n" + n + "\"";
    }
    spaced += "/>";
    const struct {
        const char* Shape;
        std::string Text;
        size_t Namespaces;  // the declarations counted, where they matter
    } cases[] = {
        {"document type with quoted '>' and comment start",
         "<!DOCTYPE soapenv:Envelope SYSTEM \"> <!--\">" + elements, 1},
        {"document type with a quoted section start", "<!DOCTYPE r SYSTEM '> <![CDATA['>" + elements, 1},
        {"document type with a quoted instruction start", "<!DOCTYPE r PUBLIC \"> <?x\" \"x\">" + elements, 1},
        {"document type with an ignored section", "<!DOCTYPE r [<![IGNORE[ > <!-- ]]>]>" + elements, 1},
        {"ignored sections nested", "<!DOCTYPE r [<![ <![ > ]]> <!-- ]]> <!-- -->]>" + elements, 1},
        {"declarations, comments and instructions within",
         "<!DOCTYPE r [<!ELEMENT r (a)*><!ATTLIST a b CDATA \"x>\"><!-- > --><?p > ?><!ENTITY % e '>'>]>" +
             elements,
         1},
        {"a comment ends a document type at its '>'", "<!DOCTYPE r <!--x-->>" + elements, 1},
        {"namespace declarations with space around '='", envelope(spaced), 2001},
        {"instructions between elements", envelope(repeat("<?p a?><a/>", 2000)), 1},
        {"text between comments", envelope(repeat("<!-- c -->x", 2000)), 1},
        {"'>' and quotes in values", envelope(repeat("<a b='>\"' c=\"'>\"/>", 2000)), 1},
        {"sections and text", envelope(repeat("<![CDATA[<a/>]]>x", 2000)), 1},
        {"a declaration first", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + elements, 1},
    };
    for (const auto& c : cases) {
        TTextCost cost;
        for (size_t at = 0; at < c.Text.size(); at += 7) cost.Add(std::string_view(c.Text).substr(at, 7));
        EXPECT_EQ(cost.Cost(), EstimateRequestCost(c.Text)) << c.Shape;
        EXPECT_EQ(cost.Tree().Namespaces, c.Namespaces) << c.Shape;
        const TXmlAllowance allowance(cost.TreeBytes(), cost.Tree());
        TXmlDocument doc;
        doc.LoadXml(c.Text);  // a document type is refused, once read
        EXPECT_FALSE(allowance.Exceeded()) << c.Shape;
        EXPECT_GE(cost.Tree().Markup + cost.Tree().Attributes, 2000u) << c.Shape;
    }
}

// The least memory the process may use, read from a tree that stands for
// /proc and /sys/fs/cgroup (fixtures/cgroup/fs): each group from the
// process's up to the root limits it, and so does the machine; the budget
// is half of that, 1 GB at most.
TEST(MemoryBudget, TheDefaultFitsTheLeastThatTheProcessMayUse) {
    const std::filesystem::path root = std::filesystem::path(KORM_FIXTURES_DIR) / "cgroup";
    const struct {
        const char* Case;
        size_t Bytes;
        const char* From;
        size_t Budget;
    } cases[] = {
        // v1 beside a v2 line: the memory controller's hierarchy counts.
        {"v1", 512 * MB, "memory.limit_in_bytes of cgroup /svc", 256 * MB},
        {"v1-unlimited", 2048 * MB, "MemTotal", 1024 * MB},
        {"v2", 768 * MB, "memory.high of cgroup /svc.slice", 384 * MB},
        {"v2-max", 2048 * MB, "MemTotal", 1024 * MB},
        {"nested", 256 * MB, "memory.max of cgroup /outer.slice", 128 * MB},
        {"small-machine", 512 * MB, "MemTotal", 256 * MB},
        {"none", 2048 * MB, "MemTotal", 1024 * MB},
        {"absent", SIZE_MAX, "", 1024 * MB},
    };
    for (const auto& c : cases) {
        const TMemoryLimit limit = ProcessMemoryLimit(root / c.Case, root / "fs");
        EXPECT_EQ(limit.Bytes, c.Bytes) << c.Case;
        EXPECT_EQ(limit.From, c.From) << c.Case;
        EXPECT_EQ(DefaultMemoryBudget(limit.Bytes), c.Budget) << c.Case;
    }
}
