// The front-office request: the sequence of an event application.
#include "uVoskFoRequest.h"

// Not built yet: the message is parked with this reason instead of being
// marked done unprocessed.
void TVoskFoRequest::VolgordeEvenementAanvraag() {
    throw Exception("Verwerking van evenementaanvragen is nog niet beschikbaar.");
}
