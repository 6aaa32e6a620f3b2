// The front-office request: the sequence of a change of managers.
#include "uVoskFoRequest.h"

// Not built yet: the message is parked with this reason instead of being
// marked done unprocessed.
void TVoskFoRequest::VolgordeWijzigingLeidinggevenden() {
    throw Exception("Verwerking van wijzigingen van leidinggevenden is nog niet beschikbaar.");
}
