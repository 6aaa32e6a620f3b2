// The session state: who works with the data layer and with which product
// types. TmodDataParent and TmodData descend from it; each of the three
// global objects keeps its own copy of every field, so whoever sets the user
// sets it on all three.
#pragma once

#include <memory>
#include <string>

#include "qvversion.h"
#include "uProduktType.h"

class TmodInstance {
public:
    // The creation event of the data module is the constructor; descendants
    // extend it in theirs (base first, as the inherited call did).
    TmodInstance();
    virtual ~TmodInstance();
    TmodInstance(const TmodInstance&) = delete;
    TmodInstance& operator=(const TmodInstance&) = delete;

    TCurrentProduktTypes CurrentProduktType() const { return FCurrentProduktType; }
    void SetCurrentProduktType(TCurrentProduktTypes v) { FCurrentProduktType = v; }
    int CurrentProduktTypeID() const { return FCurrentProduktTypeID; }
    void SetCurrentProduktTypeID(int v) { FCurrentProduktTypeID = v; }
    bool DebugConfig() const { return FDebugConfig; }
    void SetDebugConfig(bool v) { FDebugConfig = v; }
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool v) { FDebugMode = v; }
    bool FilterInStatusBak() const { return FFilterInStatusBak; }
    void SetFilterInStatusBak(bool v) { FFilterInStatusBak = v; }
    int Gebruikernummer() const { return FGebruikernummer; }
    void SetGebruikernummer(int v) { FGebruikernummer = v; }
    const std::string& LastSelectedDirectory() const { return FLastSelectedDirectory; }
    void SetLastSelectedDirectory(const std::string& v) { FLastSelectedDirectory = v; }
    int ProductTypeNR() const { return FProductTypeNR; }
    void SetProductTypeNR(int v) { FProductTypeNR = v; }
    bool ShowAllBedrijven() const { return FShowAllBedrijven; }
    void SetShowAllBedrijven(bool v) { FShowAllBedrijven = v; }
    const std::string& SpecInkijk() const { return FSpecInkijk; }
    void SetSpecInkijk(const std::string& v) { FSpecInkijk = v; }
    int AfdelingNR() const { return FAfdelingNR; }
    void SetAfdelingNR(int v) { FAfdelingNR = v; }

    // The program's version block (each object has its own).
    TQVVersionInfo& QVVersionInfo() const { return *FQVVersionInfo; }

private:
    TCurrentProduktTypes FCurrentProduktType;
    int FCurrentProduktTypeID = 0;
    bool FDebugConfig = false;
    bool FDebugMode = false;
    bool FFilterInStatusBak = false;
    int FGebruikernummer = 0;
    std::string FLastSelectedDirectory;
    int FProductTypeNR = 0;
    bool FShowAllBedrijven = false;
    std::string FSpecInkijk;
    int FAfdelingNR = 0;
    std::unique_ptr<TQVVersionInfo> FQVVersionInfo;
};

// Created by the program entry at start-up, freed when the program ends.
extern std::unique_ptr<TmodInstance> modInstance;
