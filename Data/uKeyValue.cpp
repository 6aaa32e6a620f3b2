#include "uKeyValue.h"

#include "qvlibWindows.h"

// Each TKeyValue gets its own GUID once, at construction.
TKeyValue::TKeyValue(int Key, int Value) : FGUID(NewGUIDString()), FKey(Key), FValue(Value) {}
