// A list of integers: the data layer returns sets of keys in it. Duplicates
// are allowed; keeping a list distinct is the filler's business.
#pragma once

#include <vector>

class TIntegerList {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    // EListError for an index outside the list.
    void Delete(int Index);

    int Add(int AInteger);
    // EListError "First failed: No values in list" / "Last failed: ..." when empty.
    int First() const;
    int Last() const;
    int IndexOf(int AInteger) const;  // -1 when absent
    void Insert(int Index, int AInteger);
    // Removes the first occurrence; its former index, -1 when absent.
    int Remove(int AInteger);

    int GetInteger(int Index) const;
    void SetInteger(int Index, int AInteger);
    int operator[](int Index) const { return GetInteger(Index); }

    std::vector<int>::const_iterator begin() const { return FItems.begin(); }
    std::vector<int>::const_iterator end() const { return FItems.end(); }

private:
    void CheckIndex(int Index, int Limit) const;
    std::vector<int> FItems;
};
