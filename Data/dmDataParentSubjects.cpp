// Subjects and companies.
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "uKormDatabase.h"

using namespace dmdata;

bool TmodDataParent::IsBedrijf(int SubjectID) {
    return Db().CountRecordFmt("select count(*) from bedrijf where subjectnr = %d", {SubjectID}) > 0;
}
