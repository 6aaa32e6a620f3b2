// The date-range dialog of a Squit XO synchronisation run, without the
// window. A date of 0 is no date (the picker's box unticked).
#pragma once

#include "SysUtils.h"

class TBijwerkenSquitXOLogic {
public:
    TDateTime StartDatum = 0;
    TDateTime EindDatum = 0;
    // Whatever was set before: Startdatum today and Einddatum three days
    // earlier (so the start lies after the end, as it always has).
    void FormShow(TDateTime Nu) {
        EindDatum = Nu - 3;
        StartDatum = Nu;
    }
};
