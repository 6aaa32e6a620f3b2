// The system's database class and its global instance.
#pragma once

#include "uOraBaseDatabase.h"

class TKormDatabase : public TOraBaseDatabase {
public:
    using TOraBaseDatabase::TOraBaseDatabase;
};

// Made (not connected) at start, freed at exit; the start-up sets its
// properties and connects it.
extern TKormDatabase* MainDatabase;
// The global instance; asserts that there is one.
TKormDatabase& MainDb();
