/*
 * A Qt window that hosts TTekstProduktieLogic, giving it a caption, the document number and user
 * dialogs, event processing and closing.
 */
#include "uTekstProduktie.h"

#include <QCoreApplication>

#include <memory>

#include "uSelecteerGebruiker.h"
#include "uVraagDocumentnummer.h"

TfrmTekstProduktie* frmTekstProduktie = nullptr;

namespace {

// The program's dialog, or one for this call.
template <class TDialog>
TDialog& Dialog(TDialog* Global, std::unique_ptr<TDialog>& Own, QWidget* Parent) {
    // The program's own dialog is used when it exists. Otherwise a new one is owned by Own, which
    // the caller keeps in scope and destroys when it returns.
    if (Global) return *Global;
    Own = std::make_unique<TDialog>(Parent);
    return *Own;
}

}  // namespace

TfrmTekstProduktie::TfrmTekstProduktie(QWidget* Parent) : TfrmPapaTekstProd(Parent) {
    setObjectName("frmTekstProduktie");
    // The logic is given this window as host during construction, before any of its calls can
    // reach the host methods.
    FLogic.SetHost(this);
}

void TfrmTekstProduktie::SetCaption(const std::string& Caption) { setWindowTitle(QString::fromStdString(Caption)); }

bool TfrmTekstProduktie::VraagDocumentnummer(int& Nummer) {
    std::unique_ptr<TfrmVraagDocumentnummer> Own;
    TfrmVraagDocumentnummer& D = Dialog(frmVraagDocumentnummer, Own, this);
    if (D.exec() != QDialog::Accepted) return false;
    Nummer = D.Nummer();
    return true;
}

int TfrmTekstProduktie::SelecteerGebruiker() {
    std::unique_ptr<TfrmSelecteerGebruiker> Own;
    TfrmSelecteerGebruiker& D = Dialog(frmSelecteerGebruiker, Own, this);
    // The dialog's result is not checked; the user id is read however it closed.
    D.exec();
    return D.GebruikerID();
}

void TfrmTekstProduktie::ProcessMessages() { QCoreApplication::processEvents(); }

void TfrmTekstProduktie::CloseForm() { close(); }
