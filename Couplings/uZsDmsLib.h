// The supplier of the outside ZS-DMS system, from the area setting
// zsdms_externe_leverancier. (The rest of the shared ZS-DMS message parts
// joins this unit with the ZS-DMS client.)
#pragma once

class TKormDatabase;

enum TLeverancierZsDms { lvOrlenvale = 0, lvDecos = 1, lvExxellence = 2, lvPerfectView = 3 };

// Compared exactly; any other text, the empty one included, raises
// "Onbekende leverancier ZsDms: '%s'.".
TLeverancierZsDms GetLeverancierZsDms(TKormDatabase& ADatabase, int GebiedID);
TLeverancierZsDms GetLeverancierZsDms(int GebiedID);
