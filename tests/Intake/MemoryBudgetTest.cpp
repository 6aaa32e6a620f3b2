// The listener's memory budget, judged by what it counts (bytes held,
// requests waiting), never by how long anything took.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

    // Small requests go on past the waiting one, into the headroom.
    std::vector<TMemoryBudget::TClaim> small;
    for (int i = 0; i < 20; ++i) {
        small.push_back(budget.Admit(TMemoryBudget::cSmallClaim));
        ASSERT_TRUE(small.back()) << i;
    }
    const auto held = budget.State();
    EXPECT_EQ(held.Used, 100 * MB);
    EXPECT_EQ(held.Holders, 21u);
    EXPECT_EQ(held.Admitting, 1u);
    EXPECT_FALSE(admitted);

    small.clear();
    EXPECT_FALSE(admitted);  // 80 + 40 is past the budget still
    first.Release();
    waiting.join();
    EXPECT_TRUE(admitted);
    EXPECT_EQ(budget.State().Used, 0u);
}

TEST(MemoryBudget, WhatNeverFitsIsRefusedAtOnce) {
    TMemoryBudget budget(100 * MB, 10 * MB);
    EXPECT_FALSE(budget.Admit(100 * MB + 1));
    TMemoryBudget::TClaim claim = budget.Admit(10 * MB);
    ASSERT_TRUE(claim);
    EXPECT_FALSE(claim.Resize(100 * MB + 1));
    EXPECT_FALSE(claim);  // given up
    EXPECT_EQ(budget.State().Used, 0u);
    EXPECT_EQ(budget.State().Holders, 0u);
}

TEST(MemoryBudget, AClaimShrinksAtOnceAndGrowsWhenThereIsRoom) {
    TMemoryBudget budget(100 * MB, 0);
    TMemoryBudget::TClaim a = budget.Admit(60 * MB);
    TMemoryBudget::TClaim b = budget.Admit(40 * MB);
    ASSERT_TRUE(a && b);
    std::atomic<bool> grown{false};
    std::thread grower([&] { grown = b.Resize(70 * MB); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Growing == 1; }));
    EXPECT_FALSE(grown);
    EXPECT_TRUE(a.Resize(30 * MB));  // shrinking never waits
    grower.join();
    EXPECT_TRUE(grown);
    EXPECT_EQ(budget.State().Used, 100 * MB);
}

// Large admissions wait for the claims that wait to grow: those hold
// memory already.
TEST(MemoryBudget, GrowingGoesBeforeAdmitting) {
    TMemoryBudget budget(100 * MB, 0);
    TMemoryBudget::TClaim a = budget.Admit(50 * MB);
    TMemoryBudget::TClaim b = budget.Admit(30 * MB);
    std::atomic<bool> grown{false}, admitted{false};
    std::thread grower([&] { grown = b.Resize(60 * MB); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Growing == 1; }));
    std::thread admitter([&] { admitted = static_cast<bool>(budget.Admit(10 * MB)); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 1; }));
    // 10 MB would fit now, but the grower comes first.
    EXPECT_FALSE(admitted);
    a.Release();
    grower.join();
    admitter.join();
    EXPECT_TRUE(grown);
    EXPECT_TRUE(admitted);
}

// Every holder waiting to grow, none fitting: the youngest gives way and the
// others go on, so the budget is never passed and nothing hangs.
TEST(MemoryBudget, WhenEveryHolderWaitsToGrowTheYoungestGivesWay) {
    TMemoryBudget budget(100 * MB, 0);
    TMemoryBudget::TClaim older = budget.Admit(50 * MB);
    TMemoryBudget::TClaim younger = budget.Admit(50 * MB);
    std::atomic<int> olderGrown{-1}, youngerGrown{-1};
    std::thread a([&] {
        olderGrown = older.Resize(90 * MB);
        older.Release();
    });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Growing == 1; }));
    std::thread b([&] { youngerGrown = younger.Resize(60 * MB); });
    a.join();
    b.join();
    EXPECT_EQ(olderGrown, 1);
    EXPECT_EQ(youngerGrown, 0);
    EXPECT_FALSE(younger);
    EXPECT_EQ(budget.State().Used, 0u);
}

TEST(MemoryBudget, AStopRefusesWaitingAdmissionsOnly) {
    TMemoryBudget budget(100 * MB, 0);
    TMemoryBudget::TClaim held = budget.Admit(90 * MB);
    std::atomic<int> admitted{-1};
    std::thread waiting([&] { admitted = static_cast<bool>(budget.Admit(20 * MB)); });
    ASSERT_TRUE(Until(budget, [](const auto& s) { return s.Admitting == 1; }));
    budget.Stop();
    waiting.join();
    EXPECT_EQ(admitted, 0);
    EXPECT_TRUE(held.Resize(95 * MB));  // a claim held goes on
}

TEST(MemoryBudget, EstimatesCountTheTreesOfTheText) {
    const std::string text(1000000, 'a');
    std::string elements;
    while (elements.size() < text.size()) elements += "<a/>";
    std::string quotes(text.size(), '"');
    // Elements cost far more than text of the same size, and so do
    // characters that printing escapes.
    EXPECT_GT(EstimateRequestCost(elements), 4 * EstimateRequestCost(text));
    EXPECT_GT(EstimateRequestCost(quotes), 2 * EstimateRequestCost(text));
    // Text costs no more than its body was taken to cost before it was read.
    EXPECT_LE(EstimateRequestCost(text), EstimateBodyCost(text.size()));
}
