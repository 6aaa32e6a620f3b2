// Program entry of the desktop program: the intake core of the service in a
// window that shows the log and starts and stops the listener. The same
// configuration file as the service (next to the program, or --config FILE).
#include <QApplication>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

#include "SysUtils.h"
#include "dmData.h"
#include "dmDataParent.h"
#include "dmHistory.h"
#include "dmInstance.h"
#include "dmKORMIniFile.h"
#include "dmMain.h"
#include "dmProcesControl.h"
#include "dmSoapServer.h"
#include "dmSquitXOClientKoppeling.h"
#include "dmSquitXOCustomClientKoppeling.h"
#include "dmStUFbgEDIKoppeling.h"
#include "dmStUFbgKoppeling.h"
#include "dmStUFbgVSKoppeling.h"
#include "qvlib.h"
#include "qvversion.h"
#include "uABout.h"
#include "uAanvraag.h"
#include "uBeheerBescheiden.h"
#include "uBijwerkenSquitXO.h"
#include "uConnectionQueue.h"
#include "uDataCouplings.h"
#include "uDesktopDialogs.h"
#include "uEdocsScreen.h"
#include "uEvenGeduldAub.h"
#include "uInlog.h"
#include "uLog.h"
#include "uMain.h"
#include "uPapaTekstProd.h"
#include "uQVSelectFromList.h"
#include "uSelectFromDataset.h"
#include "uSelecteerGebruiker.h"
#include "uSquitXODialogs.h"
#include "uSquitXOWaiting.h"
#include "uStadsdeel.h"
#include "uStartZaak.h"
#include "uStratenTabelKiezer.h"
#include "uSubjectSoort.h"
#include "uTekstProduktie.h"
#include "uVoskFoRequest.h"
#include "uVraagBescheid.h"
#include "uVraagDocumentnummer.h"
#include "uZoekPersoon.h"
#include "uZakenmagazijnClient.h"
#include "uZsDmsRequest.h"

namespace {

constexpr const char* cProductName = "KORM TavroServer";

bool HasArg(int argc, char** argv, const char* Name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], Name) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (HasArg(argc, argv, "--help") || HasArg(argc, argv, "-h")) {
        std::cout << "TavroServer_ora [--config FILE]\n"
                     "  runs the KORM intake server in a window; the configuration file is the\n"
                     "  service's (TavroServer_ora.ini next to the program unless --config is given).\n";
        return 0;
    }
    MeetProcessLimits();
    QApplication App(argc, argv);
    KeepCNumericLocale();
    App.setApplicationName(cProductName);
    SetProgramArguments(argc, argv);
    SetConfigFileFromArguments(argc, argv);
    SetProgramVersionBlock(KormVersionBlock(cProductName, "KORM Tavro Server", "TavroServer_ora", "TavroServer_ora"));
    // This program shows the log's exception dialogs and the data layer's messages.
    RegisterDesktopDialogs();
    RegisterSquitXOForms();
    RegisterStratenTabelView();
    // Stored front-office applications are processed by their request class.
    SetVoskFoRequestFactory([] { return std::make_unique<TVoskFoRequest>(); });
    // The data layer's outside systems; the upload of documents shows its window.
    SetDataCouplings(std::make_shared<TDesktopDataCouplings>());
    std::signal(SIGPIPE, SIG_IGN);

    // In the established order of the desktop build.
    auto SoapServer = std::make_unique<TmodSOAPServer>();
    modSOAPServer = SoapServer.get();
    auto Main = std::make_unique<TfrmMain>();
    frmMain = Main.get();
    auto About = std::make_unique<TfrmAbout>();
    frmAbout = About.get();
    auto SelectFromList = std::make_unique<TQVSelectFromList>();
    QVSelectFromList = SelectFromList.get();
    ZakenmagazijnClient = std::make_unique<TZakenmagazijnClient>(1);
    modData = std::make_unique<TmodData>();
    modHistory = std::make_unique<TmodHistory>();
    modProcesControl = std::make_unique<TmodProcesControl>();
    modDataParent = std::make_unique<TmodDataParent>();
    modInstance = std::make_unique<TmodInstance>();
    modStUFbgKoppeling = std::make_unique<TmodStUFbgKoppeling>();
    modStUFbgEDIKoppeling = std::make_unique<TmodStUFbgEDIKoppeling>();
    modStUFbgVSKoppeling = std::make_unique<TmodStUFbgVSKoppeling>();
    auto KormIniFile = std::make_unique<TmodKormIniFile>();
    modKormIniFile = KormIniFile.get();
    auto Aanvraag = std::make_unique<TfrmAanvraagDialog>();
    frmAanvraag = Aanvraag.get();
    auto Inlog = std::make_unique<TfrmInlog>();
    frmInlog = Inlog.get();
    auto PapaTekstProd = std::make_unique<TfrmPapaTekstProd>();
    frmPapaTekstProd = PapaTekstProd.get();
    auto SelecteerGebruiker = std::make_unique<TfrmSelecteerGebruiker>();
    frmSelecteerGebruiker = SelecteerGebruiker.get();
    auto Stadsdeel = std::make_unique<TfrmStadsdeel>();
    frmStadsdeel = Stadsdeel.get();
    auto SubjectSoort = std::make_unique<TfrmSubjectSoort>();
    frmSubjectSoort = SubjectSoort.get();
    auto TekstProduktie = std::make_unique<TfrmTekstProduktie>();
    frmTekstProduktie = TekstProduktie.get();
    auto VraagDocumentnummer = std::make_unique<TfrmVraagDocumentnummer>();
    frmVraagDocumentnummer = VraagDocumentnummer.get();
    auto ZoekPersoon = std::make_unique<TfrmZoekPersoon>();
    frmZoekPersoon = ZoekPersoon.get();
    modMain = std::make_unique<TmodMain>();
    // The request class of stored zakLk01 messages.
    RegisterZsDmsRequest();
    auto EDocsScreen = std::make_unique<TfrmEDocsScreen>();
    frmEDocsScreen = EDocsScreen.get();
    auto BeheerBescheiden = std::make_unique<TfrmBeheerBescheiden>();
    frmBeheerBescheiden = BeheerBescheiden.get();
    auto VraagBescheid = std::make_unique<TfrmVraagBescheid>();
    frmVraagBescheid = VraagBescheid.get();
    modSquitXOClientKoppeling = std::make_unique<TmodSquitXOClientKoppeling>();
    auto SquitXOWaiting = std::make_unique<TfrmSquitXOWaiting>();
    frmSquitXOWaiting = SquitXOWaiting.get();
    modSquitXOCustomClientKoppeling = std::make_unique<TmodSquitXOCustomClientKoppeling>();
    auto BijwerkenSquitXO = std::make_unique<TfrmBijwerkenSquitXO>();
    frmBijwerkenSquitXO = BijwerkenSquitXO.get();
    auto SelectFromDataset = std::make_unique<TfrmSelectFromDataset>();
    frmSelectFromDataset = SelectFromDataset.get();
    auto StartZaak = std::make_unique<TfrmStartZaak>();
    frmStartZaak = StartZaak.get();
    auto EvenGeduldAub = std::make_unique<TfrmEvenGeduldAub>();
    frmEvenGeduldAub = EvenGeduldAub.get();

    // Closing the main window ends the program.
    frmMain->show();
    const int ExitCode = App.exec();

    // Reverse order of creation.
    frmEvenGeduldAub = nullptr;
    EvenGeduldAub.reset();
    frmStartZaak = nullptr;
    StartZaak.reset();
    frmSelectFromDataset = nullptr;
    SelectFromDataset.reset();
    frmBijwerkenSquitXO = nullptr;
    BijwerkenSquitXO.reset();
    modSquitXOCustomClientKoppeling.reset();
    frmSquitXOWaiting = nullptr;
    SquitXOWaiting.reset();
    modSquitXOClientKoppeling.reset();
    frmVraagBescheid = nullptr;
    VraagBescheid.reset();
    frmBeheerBescheiden = nullptr;
    BeheerBescheiden.reset();
    frmEDocsScreen = nullptr;
    EDocsScreen.reset();
    modMain.reset();
    frmZoekPersoon = nullptr;
    ZoekPersoon.reset();
    frmVraagDocumentnummer = nullptr;
    VraagDocumentnummer.reset();
    frmTekstProduktie = nullptr;
    TekstProduktie.reset();
    frmSubjectSoort = nullptr;
    SubjectSoort.reset();
    frmStadsdeel = nullptr;
    Stadsdeel.reset();
    frmSelecteerGebruiker = nullptr;
    SelecteerGebruiker.reset();
    frmPapaTekstProd = nullptr;
    PapaTekstProd.reset();
    frmInlog = nullptr;
    Inlog.reset();
    frmAanvraag = nullptr;
    Aanvraag.reset();
    modKormIniFile = nullptr;
    KormIniFile.reset();
    modStUFbgVSKoppeling.reset();
    modStUFbgEDIKoppeling.reset();
    modStUFbgKoppeling.reset();
    modInstance.reset();
    modDataParent.reset();
    modProcesControl.reset();
    modHistory.reset();
    modData.reset();
    ZakenmagazijnClient.reset();
    QVSelectFromList = nullptr;
    SelectFromList.reset();
    frmAbout = nullptr;
    About.reset();
    frmMain = nullptr;
    Main.reset();
    modSOAPServer = nullptr;
    SoapServer.reset();
    return ExitCode;
}
