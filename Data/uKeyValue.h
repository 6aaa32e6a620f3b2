// A small object that list operations attach to list lines.
#pragma once

#include <string>

class TKeyValue {
public:
    TKeyValue(int Key, int Value);
    const std::string& GUID() const { return FGUID; }
    int Key() const { return FKey; }
    void SetKey(int v) { FKey = v; }
    int Value() const { return FValue; }
    void SetValue(int v) { FValue = v; }

private:
    std::string FGUID;  // 32 hexadecimal digits, made in the constructor
    int FKey;
    int FValue;
};
