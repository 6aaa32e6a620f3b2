/*
 * Tests for TIntegerList: an empty list's First and Last raise EListError, values keep their order
 * with duplicates, IndexOf and Remove act on the first match, and an index outside the list raises
 * without changing Count.
 */
#include <gtest/gtest.h>

#include "QVIntlist.h"
#include "SysUtils.h"

namespace {
// Returns the message of the EListError that fn raises, or "no failure", so a test can compare the
// exact text; other exceptions pass through.
std::string FailureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EListError& e) {
        return e.Message();
    }
    return "no failure";
}
}  // namespace

TEST(IntegerList, EmptyListFirstAndLastFail) {
    TIntegerList list;
    EXPECT_EQ(FailureOf([&] { list.First(); }), "First failed: No values in list");
    EXPECT_EQ(FailureOf([&] { list.Last(); }), "Last failed: No values in list");
    list.Add(7);
    EXPECT_EQ(list.First(), 7);
    EXPECT_EQ(list.Last(), 7);
}

TEST(IntegerList, DuplicatesInsertRemove) {
    TIntegerList list;
    for (int v : {5, 3, 5, 9}) list.Add(v);
    list.Insert(0, 1);   // 1 5 3 5 9
    list.Insert(5, 11);  // at Count: appends
    EXPECT_EQ(list.IndexOf(5), 1);
    EXPECT_EQ(list.IndexOf(42), -1);
    EXPECT_EQ(list.Remove(5), 1);  // the first occurrence
    EXPECT_EQ(list.Remove(42), -1);
    // 1 5 3 5 9 11 less the 5 at index 1.
    EXPECT_EQ((std::vector<int>(list.begin(), list.end())), (std::vector<int>{1, 3, 5, 9, 11}));
    list.SetInteger(0, 2);
    list.Delete(4);
    EXPECT_EQ(list.First(), 2);
    EXPECT_EQ(list.Last(), 9);
    EXPECT_EQ(list[2], 5);
    EXPECT_EQ(list.Count(), 4);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(IntegerList, IndexOutsideTheListFails) {
    TIntegerList list;
    list.Add(1);
    EXPECT_THROW(list.GetInteger(1), EListError);
    EXPECT_THROW(list.GetInteger(-1), EListError);
    EXPECT_THROW(list.SetInteger(1, 0), EListError);
    EXPECT_THROW(list.Delete(1), EListError);
    // Index 2 is past Count (1), where Insert would append.
    EXPECT_THROW(list.Insert(2, 0), EListError);
    EXPECT_EQ(list.Count(), 1);
}
