// One document fragment of a Squit XO case: the file that holds it and the
// names under which Squit XO files it. The owner of a list of fragments
// frees them.
#pragma once

#include <string>

class TSxoDocument {
public:
    TSxoDocument() = default;
    TSxoDocument(std::string Document, std::string Auteur, std::string Kenmerk, std::string Omschrijving,
                 std::string SXOZaakNummer, std::string Fragmentnaam, int Volgnummer);
    virtual ~TSxoDocument() = default;

    const std::string& Auteur() const { return FAuteur; }
    void SetAuteur(const std::string& Value) { FAuteur = Value; }
    // Full path of the fragment file.
    const std::string& Document() const { return FDocument; }
    void SetDocument(const std::string& Value) { FDocument = Value; }
    const std::string& Fragmentnaam() const { return FFragmentnaam; }
    void SetFragmentnaam(const std::string& Value) { FFragmentnaam = Value; }
    const std::string& Kenmerk() const { return FKenmerk; }
    void SetKenmerk(const std::string& Value) { FKenmerk = Value; }
    const std::string& Omschrijving() const { return FOmschrijving; }
    void SetOmschrijving(const std::string& Value) { FOmschrijving = Value; }
    const std::string& SxoGebruikercode() const { return FSxoGebruikercode; }
    void SetSxoGebruikercode(const std::string& Value) { FSxoGebruikercode = Value; }
    const std::string& SxoZaakNummer() const { return FSxoZaaknummer; }
    void SetSxoZaakNummer(const std::string& Value) { FSxoZaaknummer = Value; }
    int Volgnummer() const { return FVolgnummer; }
    void SetVolgnummer(int Value) { FVolgnummer = Value; }

private:
    std::string FAuteur;
    std::string FDocument;
    std::string FFragmentnaam;
    std::string FKenmerk;
    std::string FOmschrijving;
    std::string FSxoGebruikercode;
    std::string FSxoZaaknummer;
    int FVolgnummer = 0;
};
