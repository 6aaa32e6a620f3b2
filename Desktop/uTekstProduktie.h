// The letter production window that the rest of the desktop calls: the
// status window over the production logic, with the number and user dialogs.
#pragma once

#include "uPapaTekstProd.h"
#include "uTekstProduktieLogic.h"

class TfrmTekstProduktie : public TfrmPapaTekstProd, public ITekstProduktieHost {
    Q_OBJECT
public:
    explicit TfrmTekstProduktie(QWidget* Parent = nullptr);  // FormCreate

    TTekstProduktieLogic& Logic() { return FLogic; }

    void SetCaption(const std::string& Caption) override;
    // The global dialogs (made here when the program has none).
    bool VraagDocumentnummer(int& Nummer) override;
    int SelecteerGebruiker() override;
    void ProcessMessages() override;
    void CloseForm() override;

private:
    TTekstProduktieLogic FLogic;
};

extern TfrmTekstProduktie* frmTekstProduktie;
