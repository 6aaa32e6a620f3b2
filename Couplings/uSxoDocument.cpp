/*
 * Fills a fragment from seven values, moving each string into its field; the Squit XO user code
 * stays empty until its setter is called.
 */
#include "uSxoDocument.h"

#include <utility>

TSxoDocument::TSxoDocument(std::string Document, std::string Auteur, std::string Kenmerk, std::string Omschrijving,
                           std::string SXOZaakNummer, std::string Fragmentnaam, int Volgnummer)
    : FAuteur(std::move(Auteur)),
      FDocument(std::move(Document)),
      FFragmentnaam(std::move(Fragmentnaam)),
      FKenmerk(std::move(Kenmerk)),
      FOmschrijving(std::move(Omschrijving)),
      FSxoZaaknummer(std::move(SXOZaakNummer)),
      FVolgnummer(Volgnummer) {}
